// The lines of `hvdl add -`, read as a list of links.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "files/link_list.h"

namespace {

TEST(LinkList, GivesTheLinksInOrderAndRefusesLinesThatCannotBeOne) {
    const std::string text = std::string(" https://a.example/x \r\n# a comment\n\n\t\r\n") +
                             "magnet:?xt=urn:btih:abc\rhttps://b.example/y\n" +
                             std::string("one\0two\n", 8) + std::string(4097, 'l') + "\n" +
                             "./file.torrent";
    struct Want {
        const char* text;
        size_t line;
        bool refused;
    };
    const Want want[] = {
        {"https://a.example/x", 1, false},
        {"magnet:?xt=urn:btih:abc\rhttps://b.example/y", 5, true},
        {nullptr, 6, true},
        {nullptr, 7, true},
        {"./file.torrent", 8, false},
    };
    std::vector<listed_link> got = read_link_list(text);
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        if (want[i].text != nullptr) EXPECT_EQ(got[i].text, want[i].text) << "link " << i;
        EXPECT_EQ(got[i].line, want[i].line) << "link " << i;
        EXPECT_EQ(got[i].problem != nullptr, want[i].refused) << "link " << i;
    }
}

}  // namespace
