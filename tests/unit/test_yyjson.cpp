// The releases of yyjson the plug-in runs on, and the refusal of any other.
#include <gtest/gtest.h>

#include "hvdl_yyjson.h"

TEST(YyjsonRelease, AcceptsThePatchReleasesOfItsOwnMinorOnly) {
    struct Case {
        uint32_t version;
        bool want;
        const char* why;
    };
    const Case cases[] = {
        {0x000A00, true, "the release it is built against"},
        {0x000A07, true, "a later patch release"},
        {0x000AFF, true, "the last patch number yyjson can report"},
        {0x000900, false, "an older minor"},
        {0x000B00, false, "a newer minor"},
        {0x010A00, false, "the same minor of another major"},
        {0x000000, false, "nothing at all"},
    };
    for (const Case& c : cases) EXPECT_EQ(hvdl_yyjson_accepts(c.version), c.want) << c.why;
}

TEST(YyjsonRelease, TheReleaseLinkedHerePasses) {
    char msg[HVDL_MSG_SIZE] = {};
    hvdl_op op = {NULL, msg, sizeof msg, false};
    EXPECT_EQ(hvdl_yyjson_check(&op), HVRCH_OK);
    EXPECT_STREQ(msg, "");
}
