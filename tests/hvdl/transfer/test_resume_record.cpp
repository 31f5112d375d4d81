// The resume record beside a part: what it keeps of the server's answer, and what it takes back.
#include <gtest/gtest.h>

#include <string>

#include "transfer/resume_record.h"

namespace {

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

}  // namespace
