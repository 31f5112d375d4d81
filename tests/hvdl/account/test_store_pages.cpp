// The downloader store's pages as the plug-in lists them, and where the next one stands.
#include <gtest/gtest.h>

#include <string>

#include "account/store_pages.h"

namespace {

TEST(StorePages, NamesTheNextPageOnlyWhenItsNumberReads) {
    struct Case {
        const char* path;
        const char* name;
        const char* want;
    };
    const Case cases[] = {
        {"downloader/page/1", "More links (page 2 of 3)", "page 2 of 3"},
        {"downloader/page/4", "More links (page 5)", "page 5"},
        {"downloader/page/9223372036854775807", "", "the next page"},
        {"downloader/page/-5", "", "the next page"},
    };
    for (const Case& c : cases) {
        store_pages pages(10);
        std::string page = std::string("[{\"id\":\"l1\"},{\"folder\":true,\"path\":\"") + c.path +
                           "\",\"name\":\"" + c.name + "\"}]";
        EXPECT_EQ(pages.take(page, 1), c.path);
        EXPECT_EQ(pages.next_label, c.want) << c.path;
    }
}

}  // namespace
