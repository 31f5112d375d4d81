// Text buffer, JSON writing, query parameters, duplication and UTF-8 checks.
#include <gtest/gtest.h>

#include <algorithm>

#include <limits.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "hvdl_text.h"

namespace {

struct Buf {
    hvdl_buf b = {};
    ~Buf() { hvdl_buf_free(&b); }
    // The text, or a mark that it did not arrive whole.
    std::string text() const {
        if (!hvdl_buf_ok(&b)) return "(failed)";
        return b.p ? std::string(b.p, b.n) : std::string();
    }
};

struct Doc {
    yyjson_doc* d;
    explicit Doc(const char* json) : d(yyjson_read(json, strlen(json), 0)) {}
    ~Doc() { yyjson_doc_free(d); }
    yyjson_val* root() const { return yyjson_doc_get_root(d); }
};

// Appends one part of each length in `run`, each of its own letter; returns what was appended.
std::string append_run(hvdl_buf* b, const std::vector<size_t>& run) {
    std::string all;
    char fill = 'a';
    for (size_t len : run) {
        const std::string part(len, fill++);
        hvdl_buf_add(b, part.data(), part.size());
        all += part;
    }
    return all;
}

TEST(TextBuf, AppendsOfAnyLengthArriveWhole) {
    // Lengths around every size a growing buffer could stop at, one after another and alone.
    const std::vector<std::vector<size_t>> runs = {
        {0},
        {1},
        {255},
        {256},
        {257},
        {511, 1, 1},
        {100, 100, 100},
        {1, 1000, 1},
        {4095, 1, 4097},
        {70000},
        {3, 0, 0, 65536, 5},
    };
    for (const std::vector<size_t>& run : runs) {
        Buf buf;
        const std::string want = append_run(&buf.b, run);
        ASSERT_TRUE(hvdl_buf_ok(&buf.b));
        ASSERT_NE(buf.b.p, nullptr) << "even an empty append gives the buffer its text";
        EXPECT_EQ(buf.text(), want) << run.size() << " appends";
        EXPECT_EQ(buf.b.p[buf.b.n], '\0') << run.size() << " appends";
        char* taken = hvdl_buf_release(&buf.b);
        EXPECT_EQ(std::string(taken), want.c_str()) << "the released text is the same";
        free(taken);
        EXPECT_EQ(buf.b.p, nullptr);
    }
}

TEST(TextBuf, AFailureIsSticky) {
    Doc doc("[1]");
    const size_t unrepresentable[] = {SIZE_MAX, SIZE_MAX - 4, ((size_t)1 << 63) + 1};
    for (size_t k : unrepresentable) {
        Buf buf;
        hvdl_buf_adds(&buf.b, "keep");
        hvdl_buf_add(&buf.b, "x", k);
        EXPECT_FALSE(hvdl_buf_ok(&buf.b)) << k;
        // Nothing appended after the failure arrives, however short.
        hvdl_buf_add(&buf.b, "", 0);
        hvdl_buf_adds(&buf.b, "y");
        hvdl_buf_addf(&buf.b, "%d", 1);
        hvdl_buf_json_str(&buf.b, "s");
        hvdl_buf_json_val(&buf.b, doc.root());
        hvdl_buf_decimal(&buf.b, 9);
        hvdl_buf_query(&buf.b, "a", "b");
        hvdl_buf_add_own(&buf.b, 0, 1);
        EXPECT_EQ(std::string(buf.b.p, buf.b.n), "keep") << k;
        EXPECT_FALSE(hvdl_buf_ok(&buf.b)) << k;
        EXPECT_EQ(hvdl_buf_release(&buf.b), nullptr) << "a failed text is never handed out";
        hvdl_buf_adds(&buf.b, "again");
        EXPECT_EQ(buf.text(), "again") << "a released buffer starts afresh";
    }
    char msg[32] = "";
    hvdl_op op = {nullptr, msg, sizeof msg, false};
    Buf failed;
    EXPECT_FALSE(hvdl_buf_reserve(&failed.b, SIZE_MAX));
    EXPECT_EQ(hvdl_buf_done(&op, &failed.b), HVDL_E_NOMEM);
    EXPECT_STREQ(msg, "out of memory");
    Buf fine;
    hvdl_buf_adds(&fine.b, "x");
    EXPECT_EQ(hvdl_buf_done(&op, &fine.b), HVRCH_OK);
}

TEST(TextBuf, KeepsEmbeddedNuls) {
    Buf buf;
    hvdl_buf_add(&buf.b, "a\0b", 3);
    EXPECT_EQ(buf.text(), std::string("a\0b", 3));
}

TEST(TextBufOn, StaysInItsRoomUntilTheTextOutgrowsIt) {
    // Each run fills a room of 16 bytes, text and NUL; the room's bytes past it must stay as
    // they were, and the text that leaves for the heap must arrive there whole.
    const std::vector<std::vector<size_t>> runs = {{0}, {15}, {16}, {15, 1}, {8, 7, 300}};
    for (const std::vector<size_t>& run : runs) {
        char area[24];
        memset(area, '#', sizeof area);
        Buf buf;
        hvdl_buf_on(&buf.b, area, 16);
        const std::string want = append_run(&buf.b, run);
        ASSERT_TRUE(hvdl_buf_ok(&buf.b));
        EXPECT_EQ(buf.text(), want);
        EXPECT_EQ(buf.b.p == area, want.size() < 16) << want.size() << " bytes";
        EXPECT_EQ(std::string(area + 16, 8), std::string(8, '#')) << want.size() << " bytes";
    }
    // A room that could not be left keeps its text, failed; freeing the buffer leaves it alone.
    char area[8];
    Buf buf;
    hvdl_buf_on(&buf.b, area, sizeof area);
    hvdl_buf_adds(&buf.b, "keep");
    EXPECT_FALSE(hvdl_buf_reserve(&buf.b, SIZE_MAX));
    hvdl_buf_adds(&buf.b, "more than the room holds");
    EXPECT_EQ(buf.b.p, area);
    EXPECT_STREQ(area, "keep");
}

TEST(TextBufAddf, SameTextEitherSideOfTheStackArea) {
    for (size_t len : {0u, 1u, 510u, 511u, 512u, 513u, 5000u}) {
        Buf buf;
        hvdl_buf_adds(&buf.b, "<");
        std::string fill(len, 'q');
        hvdl_buf_addf(&buf.b, "%s%d", fill.c_str(), 7);
        EXPECT_EQ(buf.text(), "<" + fill + "7") << len;
    }
}

TEST(TextBufJsonStr, EscapesWhatJsonRequires) {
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
        hvdl_buf_adds(&buf.b, "x=");
        hvdl_buf_json_str(&buf.b, c.in);
        EXPECT_EQ(buf.text(), std::string("x=") + c.want) << (c.in ? c.in : "(null)");
        if (c.in == nullptr) continue;
        bool as_is = true;
        EXPECT_EQ(hvdl_json_strn_len(c.in, strlen(c.in), &as_is), strlen(c.want)) << c.in;
        EXPECT_EQ(as_is, strlen(c.want) == strlen(c.in) + 2) << c.in;
    }
}

TEST(TextBufJsonStr, EscapesAtEveryPositionOfALongText) {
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
                hvdl_buf_json_str(&buf.b, in.c_str());
                ASSERT_EQ(buf.text(), want) << "length " << len << ", escape at " << at;
                bool as_is = true;
                ASSERT_EQ(hvdl_json_strn_len(in.data(), in.size(), &as_is), want.size())
                    << "length " << len << ", escape at " << at;
                ASSERT_FALSE(as_is) << "length " << len << ", escape at " << at;
            }
}

TEST(TextBufJsonStrn, TextEndsAtItsFirstNul) {
    // Whatever follows the NUL within the given length is not written, escapes included.
    for (size_t len = 0; len <= 40; len++)
        for (size_t at = 0; at <= len; at++) {
            std::string in(len, 'a');
            if (at < len) in[at] = '\0';
            in += "\"\x01";
            Buf buf;
            hvdl_buf_json_strn(&buf.b, in.data(), at < len ? in.size() : len);
            ASSERT_EQ(buf.text(), "\"" + std::string(std::min(at, len), 'a') + "\"")
                << "length " << len << ", NUL at " << at;
            bool as_is = true;
            ASSERT_EQ(hvdl_json_strn_len(in.data(), at < len ? in.size() : len, &as_is), buf.b.n)
                << "length " << len << ", NUL at " << at;
            ASSERT_EQ(as_is, at == len) << "length " << len << ", NUL at " << at;
        }
    Buf buf;
    hvdl_buf_json_strn(&buf.b, "q\"\0\"", 4);
    EXPECT_EQ(buf.text(), "\"q\\\"\"") << "an escape before the NUL is kept";
    // The escape makes up for the byte cut after the NUL: the length is the text's own plus
    // its quotes, and still the text does not go in as it is.
    bool as_is = true;
    EXPECT_EQ(hvdl_json_strn_len("q\"\0", 3, &as_is), 3u + 2);
    EXPECT_FALSE(as_is);
}

TEST(TextBufDecimal, WritesAndMeasuresEveryDigitCount) {
    // Each power of ten and its neighbours, both signs, and the ends of the range.
    std::vector<long long> values = {0, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1};
    for (long long p = 1; p <= LLONG_MAX / 10; p *= 10)
        for (long long v : {p - 1, p, p + 1, 10 * p - 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    for (long long v : values) {
        Buf buf;
        hvdl_buf_adds(&buf.b, "n=");
        hvdl_buf_decimal(&buf.b, v);
        EXPECT_EQ(buf.text(), "n=" + std::to_string(v));
        EXPECT_EQ(hvdl_decimal_len(v), std::to_string(v).size()) << v;
    }
}

TEST(TextBufAddOwn, RepeatsItsOwnTextAcrossGrowth) {
    Buf buf;
    const std::string part(200, 'p');
    hvdl_buf_adds(&buf.b, part.c_str());
    hvdl_buf_add_own(&buf.b, 0, 200);
    EXPECT_EQ(buf.text(), part + part);
    hvdl_buf_add_own(&buf.b, 300, 101);
    EXPECT_FALSE(hvdl_buf_ok(&buf.b)) << "beyond the text";
    EXPECT_EQ(buf.b.n, 400u);
}

TEST(TextBufJsonVal, CopiesValuesCompactly) {
    Doc doc("{ \"a\" : [1, 2, {\"b\": \"\\u00e9\"}], \"c\": null }");
    ASSERT_NE(doc.d, nullptr);
    Buf buf;
    hvdl_buf_json_val(&buf.b, doc.root());
    EXPECT_EQ(buf.text(), "{\"a\":[1,2,{\"b\":\"\xc3\xa9\"}],\"c\":null}");
    hvdl_buf_json_val(&buf.b, nullptr);
    EXPECT_FALSE(hvdl_buf_ok(&buf.b)) << "no value, no text";
}

TEST(TextBufQuery, SeparatorAndEncoding) {
    Buf buf;
    hvdl_buf_adds(&buf.b, "/downloader/list");
    hvdl_buf_query(&buf.b, "page", "0");
    hvdl_buf_query(&buf.b, "perPage", "50");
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
        hvdl_buf_adds(&b2.b, c.start);
        hvdl_buf_query(&b2.b, c.key, c.val);
        EXPECT_EQ(b2.text(), c.want);
    }
}

TEST(TextBufQuery, WorksOnAnEmptyBuffer) {
    Buf buf;
    hvdl_buf_query(&buf.b, "a", "1");
    EXPECT_EQ(buf.text(), "?a=1");
}

TEST(TextBufFree, ResetsToEmptyAndMayRepeat) {
    Buf buf;
    hvdl_buf_adds(&buf.b, "text");
    hvdl_buf_free(&buf.b);
    EXPECT_EQ(buf.b.p, nullptr);
    EXPECT_EQ(buf.b.n, 0u);
    EXPECT_EQ(buf.b.cap, 0u);
    hvdl_buf_free(&buf.b);
    hvdl_buf_adds(&buf.b, "again");
    EXPECT_EQ(buf.text(), "again");
}

TEST(TextStrdup, CopiesExactlyAndRefusesNull) {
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
TEST(TextUtf8, WellFormednessRules) {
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

TEST(TextUtf8, CleanKeepsWellFormedSequencesOnly) {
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

}  // namespace
