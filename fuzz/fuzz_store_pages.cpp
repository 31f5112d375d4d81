// hvdl's walk over the downloader store's pages. Whatever the pages hold, the walk gives the
// links of the pages it read in their order, each identifier once, the next-page folders left
// out, and at most the limit, saying so when it stops there; it reads no page after one that
// brought nothing new, so pages that lead back cannot keep it going; every item is JSON.
//
// Input: one byte for the limit (1 to 16), then the pages' JSON texts, apart by 0x1E.
#include <yyjson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "account/store_pages.h"
#include "base/host.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "store_pages: %s\n", what);
    std::abort();
}

std::string compact(yyjson_val* v) {
    size_t len = 0;
    char* p = yyjson_val_write(v, 0, &len);
    std::string s = p != nullptr ? std::string(p, len) : "";
    std::free(p);
    return s;
}

bool is_next_page(yyjson_val* item) {
    const char* path = yyjson_get_str(yyjson_obj_get(item, "path"));
    return yyjson_get_bool(yyjson_obj_get(item, "folder")) && path != nullptr &&
           std::string(path).rfind("downloader/page/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t limit = 1 + data[0] % 16;
    std::vector<std::string> pages(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0x1E)
            pages.emplace_back();
        else
            pages.back() += static_cast<char>(data[i]);
    }

    store_pages walk(limit);
    size_t read = 0;
    try {
        for (std::string folder = "downloader"; !folder.empty() && read < pages.size();) {
            ++read;
            folder = walk.take(pages[read - 1], read);
            check(folder.empty() || folder.rfind("downloader/page/", 0) == 0,
                  "a next page that is no page of the store");
        }
    } catch (const host_error&) {
        // Not JSON: the walk stops there, with what the pages before it gave.
        --read;
    }

    check(walk.items.size() <= limit, "more links than the limit");
    check(!walk.more || walk.items.size() == limit, "links left behind below the limit");
    check(read <= walk.items.size() + 2, "pages read that brought nothing new");

    // The links of the pages read, in order, each identifier once.
    std::vector<std::string> want;
    std::set<std::string> ids;
    for (size_t p = 0; p < read; ++p) {
        yyjson_doc* doc = yyjson_read(pages[p].data(), pages[p].size(), 0);
        size_t i, n;
        yyjson_val* item;
        yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, item) {
            if (is_next_page(item)) continue;
            const char* id = yyjson_get_str(yyjson_obj_get(item, "id"));
            if (id != nullptr && *id != '\0' && !ids.insert(id).second) continue;
            want.push_back(compact(item));
        }
        yyjson_doc_free(doc);
    }
    if (!walk.more) check(walk.items == want, "other links than the pages'");
    if (walk.more) {
        check(want.size() >= walk.items.size(), "links that no page held");
        want.resize(walk.items.size());
        check(walk.items == want, "other links than the pages' first ones");
    }
    for (const std::string& item : walk.items) {
        yyjson_doc* doc = yyjson_read(item.data(), item.size(), 0);
        check(doc != nullptr, "an item that is not JSON");
        yyjson_doc_free(doc);
    }
    return 0;
}
