// hvdl's readers of outside input: a file server's Content-Range, the resume record beside a
// part, the lines of `hvdl add -` and the store's pages as the plug-in lists them.
#include <gtest/gtest.h>

#include <string>

#include "transfer/content_range.h"
#include "files/link_list.h"
#include "transfer/resume_record.h"
#include "account/store_pages.h"

namespace {

TEST(ContentRange, TakesARangeOnlyWhenItLiesInTheFile) {
    struct Case {
        const char* value;
        int64_t first, last, total;
        const char* why;
    };
    const Case cases[] = {
        {"bytes 0-9/10", 0, 9, 10, "the whole file"},
        {"bytes 5-9/*", 5, 9, -1, "the total unknown"},
        {"bytes */100", -1, -1, 100, "a range not satisfiable"},
        {"Bytes 0-0/1", 0, 0, 1, "the unit in another letter case"},
        {"bytes 0007-0009/00000000000000000000010", 7, 9, 10, "leading zeros"},
        {"bytes 10-9/10", -1, -1, -1, "first after last"},
        {"bytes 0-10/10", -1, -1, -1, "last past the end"},
        {"bytes garbage/10", -1, -1, -1, "an unreadable range gives no total either"},
        {"bytes 0-9/", -1, -1, -1, "no total"},
        {"bytes */*", -1, -1, -1, "nothing known"},
        {"bytes  0-9/10", -1, -1, -1, "two spaces"},
        {"items 0-9/10", -1, -1, -1, "another unit"},
        {"bytes 0-1/1000000000000000000", -1, -1, -1, "a total of 19 digits"},
    };
    for (const Case& c : cases) {
        content_range r = parse_content_range(c.value);
        EXPECT_EQ(r.first, c.first) << c.why;
        EXPECT_EQ(r.last, c.last) << c.why;
        EXPECT_EQ(r.total, c.total) << c.why;
    }
}

const std::string s_record =
    "hvdl resume record 1\nsize 3145728\netag \"v1\"\nlast-modified Wed, 21 Oct 2015 07:28:00 "
    "GMT\nend\n";

TEST(ResumeRecord, ReadsBackWhatItWrites) {
    resume_record r;
    ASSERT_EQ(read_record(s_record, &r), record_state::whole);
    EXPECT_EQ(r.size, 3145728);
    EXPECT_EQ(r.validator(), "\"v1\"");
    EXPECT_EQ(record_text(r), s_record);
}

TEST(ResumeRecord, TakesNothingButTheBytesItWrites) {
    struct Case {
        std::string text;
        record_state want;
        const char* why;
    };
    const std::string cut_at_end = s_record.substr(0, s_record.size() - 4);
    const Case cases[] = {
        {"", record_state::torn, "empty"},
        {"hvdl resume", record_state::torn, "the start of the first line"},
        {cut_at_end, record_state::torn, "the last line missing"},
        {"hvdl resume record 1\nend\n", record_state::torn, "no fields"},
        {"hvdl resume record 1\nsize 12abc\netag \nlast-modified \nend\n", record_state::torn,
         "a size with more after it"},
        {"hvdl resume record 1\nsize +12\netag \nlast-modified \nend\n", record_state::torn,
         "a size in another form"},
        {"hvdl resume record 1\nnote x\nsize 5\netag \nlast-modified \nend\n", record_state::torn,
         "a line hvdl does not write"},
        {s_record + "size 1\n", record_state::torn, "more after the end"},
        {"hvdl resume record 2\n", record_state::foreign, "another format"},
        {"GET / HTTP/1.1\r\n", record_state::foreign, "some other file"},
        {std::string(4097, 'h'), record_state::foreign, "too long"},
    };
    for (const Case& c : cases) {
        resume_record r;
        r.size = 42;
        EXPECT_EQ(read_record(c.text, &r), c.want) << c.why;
        EXPECT_EQ(r.size, 42) << c.why << ": the record was changed";
    }
}

TEST(ResumeRecord, KeepsOnlyValidatorsThatCanBeSentBack) {
    struct Case {
        const char* etag;
        const char* modified;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {"\"v1\"", "Wed, 21 Oct 2015 07:28:00 GMT", "\"v1\"", "a strong ETag first"},
        {"W/\"v1\"", "Wed, 21 Oct 2015 07:28:00 GMT", "Wed, 21 Oct 2015 07:28:00 GMT",
         "a weak ETag is not one"},
        {"\"v1\r\nX-Other: 1\"", "", "", "an ETag that breaks the line"},
        {"", "Wed,\x01 21 Oct", "", "a control byte"},
        {"\"v\t1\"", "", "\"v\t1\"", "a tab is a field's own"},
    };
    for (const Case& c : cases) {
        resume_record made = answered_record(10, c.etag, c.modified), back;
        EXPECT_EQ(made.validator(), c.want) << c.why;
        ASSERT_EQ(read_record(record_text(made), &back), record_state::whole) << c.why;
        EXPECT_EQ(back.validator(), c.want) << c.why;
    }
}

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
