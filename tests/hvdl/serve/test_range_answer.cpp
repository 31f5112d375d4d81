#include "serve/range_answer.h"

#include <gtest/gtest.h>

TEST(ForwardedRange, PassesOnOneByteRangeAlone) {
    EXPECT_EQ(forwarded_range("bytes=0-"), "bytes=0-");
    EXPECT_EQ(forwarded_range("bytes=100-199"), "bytes=100-199");
    EXPECT_EQ(forwarded_range("bytes=-500"), "bytes=-500");
    for (const char* dropped :
         {"", "bytes=1-2,5-6", "items=1-2", "bytes=-", "bytes=a-", "bytes=1-2-3", "bytes= 1-2"})
        EXPECT_EQ(forwarded_range(dropped), "") << dropped;
}

TEST(ProxyAnswer, NeverLabelsBytesAsAnotherPart) {
    struct row {
        bool asked;
        long status;
        const char* range;
        const char* length;
        bool ok;
        unsigned answer;
        int64_t body;
    };
    const row rows[] = {
        {false, 200, "", "1000", true, 200, 1000},
        {false, 200, "", "", true, 200, -1},
        // The file server ignored the range: the whole file, as a 200.
        {true, 200, "", "1000", true, 200, 1000},
        {true, 206, "bytes 100-199/1000", "100", true, 206, 100},
        {true, 206, "bytes 100-199/*", "", true, 206, 100},
        // A length that disagrees with the range, a range that does not read, none at all.
        {true, 206, "bytes 100-199/1000", "900", false, 0, 0},
        {true, 206, "bytes 199-100/1000", "", false, 0, 0},
        {true, 206, "bytes 100-1000/1000", "", false, 0, 0},
        {true, 206, "", "100", false, 0, 0},
        // A part nobody asked for; the whole file labelled as a part is the file.
        {false, 206, "bytes 100-199/1000", "100", false, 0, 0},
        {false, 206, "bytes 0-999/1000", "1000", true, 200, 1000},
        {true, 416, "bytes */1000", "0", true, 416, 0},
        {true, 404, "", "10", false, 0, 0},
        {false, 500, "", "", false, 0, 0},
        {false, 200, "", "12x", false, 0, 0},
    };
    for (const row& r : rows) {
        proxy_head h;
        SCOPED_TRACE(std::to_string(r.status) + " " + r.range + " " + r.length);
        ASSERT_EQ(proxy_answer(r.asked, r.status, r.range, r.length, &h), r.ok);
        if (!r.ok) continue;
        EXPECT_EQ(h.status, r.answer);
        EXPECT_EQ(h.length, r.body);
        EXPECT_EQ(h.content_range, r.answer == 200 ? "" : r.range);
    }
}
