#include "account/store_walk.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "account/pages_ahead.h"
#include "account/service_routes.h"
#include "account/store_pages.h"
#include "terminal/progress.h"

namespace {

// How many pages are fetched side by side once the store has said how many it holds: enough to
// hide most of a far service's round trips, few enough not to look like a flood.
constexpr std::size_t pages_side_by_side = 4;

// The pages after the first that the walk will want, fetched ahead when the first page says
// how many the store holds: up to the last one, or to the one that reaches `limit`. Null when
// that leaves a single page, which the walk fetches as it reaches it.
std::unique_ptr<pages_ahead> fetch_ahead(const account& a, const store_pages& pages,
                                         std::size_t limit) {
    std::size_t reach_limit = (limit + downloader_page_size - 1) / downloader_page_size;
    std::size_t last = std::min(pages.page_count, reach_limit);
    if (last < 3) return nullptr;
    return std::make_unique<pages_ahead>(a, 2, last, pages_side_by_side);
}

}  // namespace

std::string store_listing::json() const {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
    return out + "]";
}

// The pages are read in their order whichever arrives first, so the listing, its
// de-duplication and where it stops are those of a walk that fetches one page after the other.
// When a page leads anywhere but to the next page fetched ahead, the rest is walked one page
// at a time from there.
store_listing walk_downloader(const plugin& p, const account& a, std::size_t limit, bool progress) {
    store_listing l;
    l.first_page_only = !p.lists_pages();
    store_pages pages(limit);
    progress_line line(progress);
    std::unique_ptr<pages_ahead> ahead;
    std::string folder = "downloader";
    for (size_t page = 1; !folder.empty(); ++page) {
        if (ahead && !(ahead->holds(page) && folder == store_pages::folder_of(page)))
            ahead.reset();
        op_result r = ahead ? ahead->take(page) : a.list(folder);
        if (r.rc != 0) {
            l.failed_page = page;
            l.failure = r;
            break;
        }
        folder = pages.take(r.json, page);
        if (page == 1 && !folder.empty()) ahead = fetch_ahead(a, pages, limit);
        if (!folder.empty()) line.show(pages.next_label.c_str(), -1, 0);
    }
    l.items = std::move(pages.items);
    l.more = pages.more;
    return l;
}
