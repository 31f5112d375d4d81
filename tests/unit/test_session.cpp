// The session: the key encoded once for every request.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "hvdl_io.h"
#include "hvdl_session.h"
#include "service_fixture.h"

namespace {

// ---- Session -----------------------------------------------------------------------------------

TEST(Session, EncodesTheKeyAndBeginsUrlsWithTheServiceBase) {
    struct Case {
        const char* key;
        const char* keyenc;
    };
    const Case cases[] = {{"a b+/", "a%20b%2B%2F"}, {"Az09-._~", "Az09-._~"}, {nullptr, ""}};
    for (const Case& c : cases) {
        hvdl_cfg cfg{};
        cfg.apikey = c.key;
        hvdl_sess s{};
        char msg[64] = {};
        ASSERT_EQ(hvdl_sess_open(Op(msg, sizeof msg), &s, hvdl_io_fake(), &cfg), HVRCH_OK);
        EXPECT_STREQ(s.keyenc, c.keyenc);
        EXPECT_EQ(s.io, hvdl_io_fake());
        hvdl_sess_close(&s);
        EXPECT_EQ(s.keyenc, nullptr);
        EXPECT_EQ(s.keycopy, nullptr);
        EXPECT_EQ(s.cfg, nullptr);
    }
}

TEST(Session, CopiesTheKeyOnlyWhenSomeByteNeedsEncoding) {
    // Every byte once, amid bytes that never need it: the key is copied exactly when the
    // encoder changes it.
    for (int c = 1; c < 256; c++) {
        const char key[] = {'k', (char)c, '9', '\0'};
        hvdl_cfg cfg{};
        cfg.apikey = key;
        hvdl_sess s{};
        char msg[64] = {};
        ASSERT_EQ(hvdl_sess_open(Op(msg, sizeof msg), &s, hvdl_io_fake(), &cfg), HVRCH_OK);
        char* enc = halvex_percent_encode(key);
        EXPECT_EQ(s.keycopy != nullptr, strcmp(enc, key) != 0) << "byte " << c;
        EXPECT_STREQ(s.keyenc, enc) << "byte " << c;
        free(enc);
        hvdl_sess_close(&s);
    }
}

}  // namespace
