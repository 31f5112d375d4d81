// Text buffer, JSON writing, query parameters, duplication, UTF-8 checks and scrubbing.
#include <gtest/gtest.h>

#include <algorithm>

#include <stdint.h>

#include <string>

#include "hvdl_redact.h"
#include "hvdl_text.h"

namespace {

struct Buf {
    hvdl_buf b = {};
    ~Buf() { hvdl_buf_free(&b); }
    std::string text() const { return b.p ? std::string(b.p, b.n) : std::string(); }
};

TEST(UtilBufGrowth, CapacityStartsAt256AndDoubles) {
    struct Case {
        size_t first, second;
        size_t want_cap;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, 256, "even an empty append gives the buffer its storage"},
        {255, 0, 256, "255 bytes and the NUL fill 256 exactly"},
        {256, 0, 512, "the NUL needs one more byte"},
        {300, 0, 512, "one doubling"},
        {255, 1, 512, "a full buffer doubles on the next byte"},
        {600, 0, 1024, "doubling repeats until the text fits"},
        {100, 100, 256, "no growth while it fits"},
    };
    for (const Case& c : cases) {
        Buf buf;
        std::string a(c.first, 'a'), z(c.second, 'z');
        ASSERT_EQ(hvdl_buf_add(&buf.b, a.data(), a.size()), 0) << c.why;
        if (c.second > 0) ASSERT_EQ(hvdl_buf_add(&buf.b, z.data(), z.size()), 0) << c.why;
        EXPECT_EQ(buf.b.cap, c.want_cap) << c.why;
        EXPECT_EQ(buf.text(), a + z) << c.why;
        EXPECT_EQ(buf.b.p[buf.b.n], '\0') << c.why;
    }
}

TEST(UtilBufGrowth, RefusesNullBufferAndUnrepresentableSizes) {
    EXPECT_EQ(hvdl_buf_add(nullptr, "x", 1), -1);
    EXPECT_EQ(hvdl_buf_adds(nullptr, "x"), -1);
    EXPECT_EQ(hvdl_buf_addf(nullptr, "%d", 1), -1);
    EXPECT_EQ(hvdl_buf_json_str(nullptr, "x"), -1);

    Buf buf;
    ASSERT_EQ(hvdl_buf_adds(&buf.b, "keep"), 0);
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 4, ((size_t)1 << 63) + 1};
    for (size_t k : sizes) {
        EXPECT_EQ(hvdl_buf_add(&buf.b, "x", k), -1) << k;
        EXPECT_EQ(buf.text(), "keep") << k;
        EXPECT_EQ(buf.b.cap, 256u) << k;
    }
}

TEST(UtilBufGrowth, KeepsEmbeddedNuls) {
    Buf buf;
    ASSERT_EQ(hvdl_buf_add(&buf.b, "a\0b", 3), 0);
    EXPECT_EQ(buf.text(), std::string("a\0b", 3));
}

TEST(UtilBufAddf, SameTextEitherSideOfTheStackArea) {
    for (size_t len : {0u, 1u, 510u, 511u, 512u, 513u, 5000u}) {
        Buf buf;
        ASSERT_EQ(hvdl_buf_adds(&buf.b, "<"), 0);
        std::string fill(len, 'q');
        ASSERT_EQ(hvdl_buf_addf(&buf.b, "%s%d", fill.c_str(), 7), 0) << len;
        EXPECT_EQ(buf.text(), "<" + fill + "7") << len;
    }
}

TEST(UtilBufJsonStr, EscapesWhatJsonRequires) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {nullptr, "null"},
        {"", "\"\""},
        {"plain / text", "\"plain / text\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\t\n\r", "\"\\t\\n\\r\""},
        {"\x01\x08\x0c\x1f\x7f", "\"\\u0001\\u0008\\u000c\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xff", "\"caf\xc3\xa9 \xff\""},
        {"a\"b\"c", "\"a\\\"b\\\"c\""},
        {"\"", "\"\\\"\""},
    };
    for (const Case& c : cases) {
        Buf buf;
        ASSERT_EQ(hvdl_buf_adds(&buf.b, "x="), 0);
        ASSERT_EQ(hvdl_buf_json_str(&buf.b, c.in), 0) << (c.in ? c.in : "(null)");
        EXPECT_EQ(buf.text(), std::string("x=") + c.want) << (c.in ? c.in : "(null)");
    }
}

TEST(UtilBufJsonStr, EscapesAtEveryPositionOfALongText) {
    // The writer tests sixteen and eight bytes at a time: an escape must be found at every
    // offset within a block, in the bytes after the last whole block, and in two blocks that
    // overlap at the end of a text.
    const char specials[] = {'"', '\\', '\x01', '\x1f', '\x7f', '\n'};
    const char* escaped[] = {"\\\"", "\\\\", "\\u0001", "\\u001f", "\\u007f", "\\n"};
    for (size_t len = 1; len <= 40; len++)
        for (size_t at = 0; at < len; at++)
            for (size_t k = 0; k < sizeof specials; k++) {
                std::string in(len, 'a');
                in[at] = specials[k];
                const std::string want = "\"" + std::string(at, 'a') + escaped[k] +
                                         std::string(len - at - 1, 'a') + "\"";
                Buf buf;
                ASSERT_EQ(hvdl_buf_json_str(&buf.b, in.c_str()), 0);
                ASSERT_EQ(buf.text(), want) << "length " << len << ", escape at " << at;
            }
}

TEST(UtilBufJsonStrn, TextEndsAtItsFirstNul) {
    // Whatever follows the NUL within the given length is not written, escapes included.
    for (size_t len = 0; len <= 40; len++)
        for (size_t at = 0; at <= len; at++) {
            std::string in(len, 'a');
            if (at < len) in[at] = '\0';
            in += "\"\x01";
            Buf buf;
            ASSERT_EQ(hvdl_buf_json_strn(&buf.b, in.data(), at < len ? in.size() : len), 0);
            ASSERT_EQ(buf.text(), "\"" + std::string(std::min(at, len), 'a') + "\"")
                << "length " << len << ", NUL at " << at;
        }
    Buf buf;
    ASSERT_EQ(hvdl_buf_json_strn(&buf.b, "q\"\0\"", 4), 0);
    EXPECT_EQ(buf.text(), "\"q\\\"\"") << "an escape before the NUL is kept";
}

TEST(UtilBufAddOwn, RepeatsItsOwnTextAcrossGrowth) {
    Buf buf;
    const std::string part(200, 'p');
    ASSERT_EQ(hvdl_buf_adds(&buf.b, part.c_str()), 0);
    ASSERT_EQ(hvdl_buf_add_own(&buf.b, 0, 200), 0) << "grows from 256 while copying itself";
    EXPECT_EQ(buf.text(), part + part);
    EXPECT_EQ(buf.b.cap, 512u);
    EXPECT_EQ(hvdl_buf_add_own(&buf.b, 300, 101), -1) << "beyond the text";
    EXPECT_EQ(buf.b.n, 400u);
}

struct Doc {
    yyjson_doc* d;
    explicit Doc(const char* json) : d(yyjson_read(json, strlen(json), 0)) {}
    ~Doc() { yyjson_doc_free(d); }
    yyjson_val* root() const { return yyjson_doc_get_root(d); }
};

TEST(UtilBufJsonVal, CopiesValuesCompactly) {
    Doc doc("{ \"a\" : [1, 2, {\"b\": \"\\u00e9\"}], \"c\": null }");
    ASSERT_NE(doc.d, nullptr);
    Buf buf;
    ASSERT_EQ(hvdl_buf_json_val(&buf.b, doc.root()), 0);
    EXPECT_EQ(buf.text(), "{\"a\":[1,2,{\"b\":\"\xc3\xa9\"}],\"c\":null}");
    EXPECT_EQ(hvdl_buf_json_val(&buf.b, nullptr), -1);
    EXPECT_EQ(hvdl_buf_json_val(nullptr, doc.root()), -1);
}

TEST(UtilBufJsonVal, ObjAndArrAcceptOnlyTheirKind) {
    Doc obj("{\"k\":1}"), arr("[1]"), str("\"s\"");
    struct Case {
        int (*fn)(hvdl_buf*, yyjson_val*);
        yyjson_val* v;
        int want;
        const char* text;
    };
    const Case cases[] = {
        {hvdl_buf_json_obj, obj.root(), 0, "{\"k\":1}"},
        {hvdl_buf_json_obj, arr.root(), -1, ""},
        {hvdl_buf_json_obj, str.root(), -1, ""},
        {hvdl_buf_json_obj, nullptr, -1, ""},
        {hvdl_buf_json_arr, arr.root(), 0, "[1]"},
        {hvdl_buf_json_arr, obj.root(), -1, ""},
        {hvdl_buf_json_arr, nullptr, -1, ""},
    };
    for (const Case& c : cases) {
        Buf buf;
        EXPECT_EQ(c.fn(&buf.b, c.v), c.want) << c.text;
        EXPECT_EQ(buf.text(), c.text);
    }
}

TEST(UtilBufQuery, SeparatorAndEncoding) {
    Buf buf;
    ASSERT_EQ(hvdl_buf_adds(&buf.b, "/downloader/list"), 0);
    ASSERT_EQ(hvdl_buf_query(&buf.b, "page", "0"), 0);
    ASSERT_EQ(hvdl_buf_query(&buf.b, "perPage", "50"), 0);
    EXPECT_EQ(buf.text(), "/downloader/list?page=0&perPage=50");

    struct Case {
        const char* start;
        const char* key;
        const char* val;
        const char* want;
    };
    const Case cases[] = {
        {"", "q", "a b&c", "?q=a%20b%26c"},
        {"/x", "page", nullptr, "/x?page="},
        {"/x", "v", "AZaz09-._~", "/x?v=AZaz09-._~"},
        {"/x", "v", "\xc3\xa9/+=?", "/x?v=%C3%A9%2F%2B%3D%3F"},
        {"/x?", "ids", "1,2", "/x?&ids=1%2C2"},
        {"/x#?frag", "a", "1", "/x#?frag&a=1"},
    };
    for (const Case& c : cases) {
        Buf b2;
        ASSERT_EQ(hvdl_buf_adds(&b2.b, c.start), 0);
        ASSERT_EQ(hvdl_buf_query(&b2.b, c.key, c.val), 0);
        EXPECT_EQ(b2.text(), c.want);
    }
}

TEST(UtilBufQuery, WorksOnAnEmptyBuffer) {
    Buf buf;
    ASSERT_EQ(hvdl_buf_query(&buf.b, "a", "1"), 0);
    EXPECT_EQ(buf.text(), "?a=1");
}

TEST(UtilBufFree, ResetsToEmptyAndMayRepeat) {
    Buf buf;
    ASSERT_EQ(hvdl_buf_adds(&buf.b, "text"), 0);
    hvdl_buf_free(&buf.b);
    EXPECT_EQ(buf.b.p, nullptr);
    EXPECT_EQ(buf.b.n, 0u);
    EXPECT_EQ(buf.b.cap, 0u);
    hvdl_buf_free(&buf.b);
    ASSERT_EQ(hvdl_buf_adds(&buf.b, "again"), 0);
    EXPECT_EQ(buf.text(), "again");
}

TEST(UtilStrdup, CopiesExactlyAndRefusesNull) {
    EXPECT_EQ(hvdl_strdup(nullptr), nullptr);
    EXPECT_EQ(hvdl_strndup(nullptr, 3), nullptr);

    char* d = hvdl_strdup("abc");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "abc");
    free(d);

    char* n = hvdl_strndup("abc", 2);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "ab");
    free(n);

    char* z = hvdl_strndup("a\0b", 3);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(std::string(z, 4), std::string("a\0b\0", 4));
    free(z);

    char* e = hvdl_strndup("abc", 0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "");
    free(e);
}

// Cleaning keeps a text whole exactly when it is well-formed.
TEST(UtilUtf8, WellFormednessRules) {
    struct Case {
        std::string bytes;
        int want;
        const char* why;
    };
    const Case cases[] = {
        {"", 1, "empty"},
        {"plain ascii", 1, "ascii"},
        {"\xc3\xa9", 1, "two bytes"},
        {"\xe2\x82\xac", 1, "three bytes"},
        {"\xf0\x9f\x98\x80", 1, "four bytes"},
        {"\xf4\x8f\xbf\xbf", 1, "highest code point"},
        {"\xed\x9f\xbf", 1, "just below the surrogates"},
        {"\xc0\x80", 0, "overlong two bytes"},
        {"\xc1\xbf", 0, "overlong two bytes, highest"},
        {"\xe0\x9f\xbf", 0, "overlong three bytes"},
        {"\xf0\x8f\xbf\xbf", 0, "overlong four bytes"},
        {"\xed\xa0\x80", 0, "first surrogate"},
        {"\xed\xbf\xbf", 0, "last surrogate"},
        {"\xf4\x90\x80\x80", 0, "above 0x10FFFF"},
        {"\xe2\x82", 0, "cut short at the end"},
        {"\x80", 0, "lone continuation byte"},
        {"\xf8\x88\x80\x80\x80", 0, "five-byte lead"},
        {"\xff", 0, "0xFF"},
        {"\xc3\x28", 0, "second byte not a continuation"},
        {"ok\xc3", 0, "lead byte as the last byte"},
    };
    for (const Case& c : cases) {
        std::string s = c.bytes;
        hvdl_utf8_clean(&s[0]);
        EXPECT_EQ(strcmp(s.c_str(), c.bytes.c_str()) == 0, c.want == 1) << c.why;
    }
}

TEST(UtilUtf8, CleanKeepsWellFormedSequencesOnly) {
    struct Case {
        const char* in;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", "well-formed text is untouched"},
        {"cut \xe2\x82", "cut ", "a character split by a cut at the end"},
        {"a\xff"
         "b\x80"
         "c",
         "abc", "stray bytes in the middle"},
        {"\xed\xa0\x80x", "x", "a surrogate goes whole"},
        {"\xc3\xc3\xa9", "\xc3\xa9", "a lead byte without its tail, then a full character"},
        {"", "", "empty"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        hvdl_utf8_clean(&s[0]);
        EXPECT_STREQ(s.c_str(), c.want) << c.why;
    }
    hvdl_utf8_clean(nullptr);
}

TEST(UtilScrub, MasksEverySpellingOfTheKeyAndLongRemnants) {
    struct Case {
        const char* text;
        const char* key;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {"xabcx", "abc", "xabcx", "keys under 4 bytes are left alone"},
        {"xKEY1KEY1y", "KEY1", "x********y", "back-to-back occurrences"},
        {"KKEY1", "KEY1", "K****", "a false start keeps its byte"},
        {"key1 Key1", "KEY1", "**** ****", "any letter case"},
        {"%4b%45%59%31!", "KEY1", "************!", "every byte encoded, small hexadecimal"},
        {"%4B%45Y1", "KEY1", "********", "some bytes encoded, capital hexadecimal"},
        {"a%20b%20c", "a b c", "*********", "the request's own encoding"},
        {"%252 %25252", "%252", "**** ******", "raw, and encoded holding the raw"},
        {"K\u200bE\u00adY\ufeff1", "KEY1", "************", "split by invisible characters"},
        {"\u200bKEY1\u200b", "KEY1", "\u200b****\u200b", "invisible characters around it stay"},
        {"KE-Y1", "KEY1", "KE-Y1", "a visible character breaks it"},
        {"aaaaaaaa", "aaaa", "********", "left to right"},
        {"aaaaaa", "aaaa", "******", "overlapping occurrences"},
        {"Connection reset by peer", "reset-by-peer-0042", "Connection reset by peer",
         "a word that begins like the key"},
        {"Connection reset-by and more", "reset-by-peer-0042", "Connection ******** and more",
         "eight of its first bytes, anywhere"},
        {"...: RESET-BY-PEER", "reset-by-peer-0042", "...: *************", "cut at the end"},
        {"quoted reset-b", "reset-by-peer-0042", "quoted reset-b", "seven are left"},
        {"x abcdefg\xc3\xa8!", "abcdefg\xc3\xa9xyz", "x *********!",
         "a run ending inside a character takes all of it"},
        {"", "KEY1", "", "empty text"},
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        hvdl_scrub(&s[0], c.key);
        EXPECT_EQ(s, c.want) << c.why;
    }
    char t[] = "text";
    hvdl_scrub(t, nullptr);
    EXPECT_STREQ(t, "text");
    hvdl_scrub(nullptr, "KEY1");
}

}  // namespace
