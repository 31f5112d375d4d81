#include "account/store_pages.h"

#include <yyjson.h>

#include <cstdlib>

#include "terminal/json.h"

namespace {

// The folder that opens page N + 1 of the store, as the plug-in writes it.
const std::string next_page_prefix = "downloader/page/";
// The plug-in numbers the store's pages from 0 to 2^31 - 1.
constexpr long long last_page_number = 2147483647LL;

bool opens_next_page(yyjson_val* item) {
    return json_true(item, "folder") && json_str(item, "path").rfind(next_page_prefix, 0) == 0;
}

// "page 3 of 5" for the folder item that opens it: the number counted from 1, and the count
// when the plug-in's name for the item gives one, which goes to `*count` (0 when it gives none).
std::string page_label(yyjson_val* next, std::size_t* count) {
    *count = 0;
    std::string path = json_str(next, "path");
    long long page = std::strtoll(path.c_str() + next_page_prefix.size(), nullptr, 10);
    // Only a plug-in gone wrong names a page past those; its number is not shown then.
    if (page < 0 || page > last_page_number) return "the next page";
    std::string label = "page " + std::to_string(page + 1);
    std::string name = json_str(next, "name");
    std::string of = " of ";
    size_t at = name.find(label + of);
    if (at == std::string::npos) return label;
    long long pages = std::strtoll(name.c_str() + at + label.size() + of.size(), nullptr, 10);
    if (pages <= 0) return label;
    // A count short of the page it names, or past the last number, says nothing to go by.
    if (pages > page && pages <= last_page_number + 1) *count = static_cast<std::size_t>(pages);
    return label + of + std::to_string(pages);
}

}  // namespace

std::string store_pages::folder_of(std::size_t page) {
    return page <= 1 ? "downloader" : next_page_prefix + std::to_string(page - 1);
}

std::string store_pages::take(const std::string& json, std::size_t page) {
    json_doc doc(json);
    std::string folder;
    size_t fresh = 0, i, n;
    yyjson_val* item;
    yyjson_arr_foreach(doc.root(), i, n, item) {
        if (opens_next_page(item)) {
            folder = json_str(item, "path");
            next_label = page_label(item, &page_count);
            continue;
        }
        // A link the store moved onto a later page between two requests shows up twice.
        std::string id = json_str(item, "id");
        if (!id.empty() && !seen_.insert(id).second) continue;
        if (items.size() == limit_) {
            more = true;
            return "";
        }
        items.push_back(json_text(item));
        ++fresh;
    }
    if (folder.empty() || (fresh == 0 && page > 1)) return "";
    if (items.size() == limit_) {
        more = true;
        return "";
    }
    return folder;
}
