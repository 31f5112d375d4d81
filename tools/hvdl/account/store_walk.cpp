#include "account/store_walk.h"

#include <utility>

#include "account/store_pages.h"
#include "terminal/progress.h"

std::string store_listing::json() const {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
    return out + "]";
}

store_listing walk_downloader(const plugin& p, const account& a, std::size_t limit, bool progress) {
    store_listing l;
    l.first_page_only = !p.lists_pages();
    store_pages pages(limit);
    progress_line line(progress);
    std::string folder = "downloader";
    for (size_t page = 1; !folder.empty(); ++page) {
        op_result r = a.list(folder);
        if (r.rc != 0) {
            l.failed_page = page;
            l.failure = r;
            break;
        }
        folder = pages.take(r.json, page);
        if (!folder.empty()) line.show(pages.next_label.c_str(), -1, 0);
    }
    l.items = std::move(pages.items);
    l.more = pages.more;
    return l;
}
