#include "store_walk.h"

#include <yyjson.h>

#include <cstdlib>
#include <unordered_set>

#include "json.h"
#include "progress.h"

namespace {

// The folder that opens page N + 1 of the store, as the plug-in writes it.
const std::string next_page_prefix = "downloader/page/";

bool opens_next_page(yyjson_val* item) {
    return json_true(item, "folder") && json_str(item, "path").rfind(next_page_prefix, 0) == 0;
}

// "page 3 of 5" for the folder item that opens it: the number counted from 1, and the count
// when the plug-in's name for the item gives one.
std::string page_label(yyjson_val* next) {
    std::string path = json_str(next, "path");
    long long page = std::strtoll(path.c_str() + next_page_prefix.size(), nullptr, 10) + 1;
    std::string label = "page " + std::to_string(page);
    std::string name = json_str(next, "name");
    std::string of = " of ";
    size_t at = name.find(label + of);
    if (at == std::string::npos) return label;
    long long pages = std::strtoll(name.c_str() + at + label.size() + of.size(), nullptr, 10);
    return pages > 0 ? label + of + std::to_string(pages) : label;
}

}  // namespace

std::string store_listing::json() const {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
    return out + "]";
}

store_listing walk_downloader(const plugin& p, const account& a, std::size_t limit, bool progress) {
    store_listing l;
    l.first_page_only = !p.lists_pages();
    std::unordered_set<std::string> seen;
    progress_line line(progress);
    std::string folder = "downloader";
    for (size_t page = 1;; ++page) {
        op_result r = a.list(folder);
        if (r.rc != 0) {
            l.failed_page = page;
            l.failure = r;
            return l;
        }
        json_doc doc(r.json);
        folder.clear();
        size_t fresh = 0, i, n;
        yyjson_val* item;
        yyjson_arr_foreach(doc.root(), i, n, item) {
            if (opens_next_page(item)) {
                folder = json_str(item, "path");
                line.show(page_label(item).c_str(), -1, 0);
                continue;
            }
            // A link the store moved onto a later page between two requests shows up twice.
            std::string id = json_str(item, "id");
            if (!id.empty() && !seen.insert(id).second) continue;
            if (l.items.size() == limit) {
                l.more = true;
                return l;
            }
            l.items.push_back(json_text(item));
            ++fresh;
        }
        if (folder.empty() || (fresh == 0 && page > 1)) return l;
        if (l.items.size() == limit) {
            l.more = true;
            return l;
        }
    }
}
