// A file server's Content-Range, read before a part is resumed.
#include <gtest/gtest.h>

#include <cstdint>

#include "transfer/content_range.h"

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

}  // namespace
