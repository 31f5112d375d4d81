// The HTTP request layer against a scripted host transport that counts what it hands out and
// what comes back, so every buffer is seen released exactly once and through the right door.
#include <gtest/gtest.h>

#include <inttypes.h>
#include <stdint.h>

#include <string>

#include "hvdl_http.h"
#include "hvdl_text.h"
#include "hvdl_thread.h"
#include "test_op.h"
#include "test_transport.h"

namespace {

using test_support::Answer;
using test_support::Transport;

class Http : public ::testing::Test {
protected:
    Transport host;
    halvex_io io = host.io;
    Answer next;  // what every call answers once a test has given it to the host
    hvdl_resp r = {};
    char msg[HVDL_MSG_SIZE] = "";

    void TearDown() override {
        for (const auto& [p, times] : host.handed())
            EXPECT_EQ(times, 1) << "a transport buffer was released " << times << " times";
        EXPECT_EQ(host.foreign_releases(), 0) << "free_buf got a buffer the host never gave";
        for (const test_support::Request& q : host.requests())
            EXPECT_TRUE(q.outputs_cleared) << q.method << " " << q.url;
        hvdl_resp_free(&r);
    }
    void answer_next() { host.answer_all(next); }
    void fail_next(int rc, const char* err) {
        next.rc = rc;
        next.has_body = false;
        next.has_err = err != nullptr;
        next.err = err ? err : "";
        answer_next();
    }
};

TEST_F(Http, CopiesTheBodyAndStatus) {
    struct Case {
        std::string body;
        int64_t code;
        size_t want_len;
        const char* why;
    };
    const Case cases[] = {
        {"{\"success\":true}", 200, 16, "ordinary answer"},
        {"", 204, 0, "an empty body is a response, not a failure"},
        {std::string("ab\0cd", 5), 200, 2, "a body is text up to its first NUL"},
        {"gone", 404, 4, "error statuses still are responses"},
        {"x", 5000000000LL, 1, "status travels as 64 bits"},
    };
    for (const Case& c : cases) {
        next.body = c.body;
        next.code = c.code;
        answer_next();
        ASSERT_EQ(hvdl_http(Op(msg, sizeof msg), &io, "https://h/x", &r), 0) << c.why;
        EXPECT_EQ(r.code, c.code) << c.why;
        EXPECT_EQ(r.len, c.want_len) << c.why;
        ASSERT_NE(r.body, nullptr) << c.why;
        EXPECT_EQ(std::string(r.body), c.body.substr(0, c.want_len)) << c.why;
        EXPECT_FALSE(host.handed_out(r.body)) << "the caller gets its own copy";
        hvdl_resp_free(&r);
    }
    EXPECT_EQ(msg[0], '\0') << "success leaves the message alone";
}

TEST_F(Http, ErrorTextBesideASuccessIsReleasedUnread) {
    next.has_err = true;
    next.err = "warning";
    answer_next();
    ASSERT_EQ(hvdl_http(Op(msg, sizeof msg), &io, "https://h/x", &r), 0);
    EXPECT_EQ(host.handed().size(), 2u);
}

TEST_F(Http, PostPassesBodyAndContentTypeWithDefaults) {
    struct Case {
        const char* type;
        const char* body;
        const char* want_type;
        const char* want_body;
    };
    const Case cases[] = {
        {nullptr, nullptr, "application/x-www-form-urlencoded", ""},
        {"multipart/form-data; boundary=hvdltorrent", "a=1",
         "multipart/form-data; boundary=hvdltorrent", "a=1"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(hvdl_http_post(Op(msg, sizeof msg), &io, "https://h/add", c.type, c.body, &r), 0);
        EXPECT_EQ(host.last().method, "POST");
        EXPECT_EQ(host.last().content_type, c.want_type);
        EXPECT_EQ(host.last().body, c.want_body);
        hvdl_resp_free(&r);
    }
}

TEST_F(Http, TransportFailureMessages) {
    const std::string long_line(300, 'e');
    struct Case {
        int rc;
        bool body_too;
        const char* err;
        std::string want;
        const char* why;
    };
    const Case cases[] = {
        {7, false, "connection refused", "GET https://h/x?a=1: connection refused",
         "plain failure"},
        {7, false, nullptr, "GET https://h/x?a=1: transport failure", "no error text"},
        {0, false, nullptr, "GET https://h/x?a=1: transport failure", "0 without a body"},
        {0, false, "dns", "GET https://h/x?a=1: dns", "0 without a body keeps the text"},
        {7, true, "reset", "GET https://h/x?a=1: reset", "a body beside a failure is dropped"},
        {7, false, "\r\n \t\nsecond line\nthird", "GET https://h/x?a=1: second line",
         "first non-blank line"},
        {7, false, long_line.c_str(), "GET https://h/x?a=1: " + long_line.substr(0, 199),
         "cut to 199"},
    };
    for (const Case& c : cases) {
        fail_next(c.rc, c.err);
        next.has_body = c.body_too;
        answer_next();
        ASSERT_EQ(hvdl_http(Op(msg, sizeof msg), &io, "https://h/x?a=1", &r), HVRCH_E_NETWORK)
            << c.why;
        EXPECT_EQ(std::string(msg), c.want) << c.why;
        EXPECT_EQ(r.code, 0) << c.why;
        EXPECT_EQ(r.body, nullptr) << c.why;
    }
}

// Only library code that notes it inside the transport call has run out of memory; the same
// words from a host transport are an ordinary transport failure.
TEST_F(Http, OnlyANotedShortageIsOutOfMemory) {
    auto says_nomem = [](void*, const char*, char** out_body, int64_t*, char** out_err) {
        *out_body = nullptr;
        *out_err = nullptr;
        hvdl_nomem_note();
        return -1;
    };
    auto never_released = [](void*, void* p) { ADD_FAILURE() << "released " << p; };
    halvex_io fake_like = {nullptr, says_nomem, host.io.http_post, never_released};
    ASSERT_EQ(hvdl_http(Op(msg, sizeof msg), &fake_like, "https://h/x", &r), HVDL_E_NOMEM);
    EXPECT_STREQ(msg, "out of memory");
    EXPECT_EQ(r.body, nullptr);
    fail_next(1, "out of memory");
    ASSERT_EQ(hvdl_http(Op(msg, sizeof msg), &io, "https://h/x", &r), HVRCH_E_NETWORK);
    EXPECT_STREQ(msg, "GET https://h/x: out of memory");
}

TEST_F(Http, FailureMessagesRedactTheKey) {
    fail_next(1, "timed out");
    ASSERT_EQ(hvdl_http(Op(msg, sizeof msg), &io, "https://u:pw@h/account/infos?apikey=S3CRET", &r),
              HVRCH_E_NETWORK);
    EXPECT_STREQ(msg, "GET https://h/account/infos?apikey=***: timed out");

    fail_next(1, nullptr);
    ASSERT_EQ(hvdl_http_post(Op(msg, sizeof msg), &io, "https://h/seedbox/add?apikey=S3CRET",
                             nullptr, "url=x", &r),
              HVRCH_E_NETWORK);
    EXPECT_STREQ(msg, "POST https://h/seedbox/add?apikey=***: transport failure");
}

TEST_F(Http, UrlLimitIsEightKiB) {
    const std::string prefix = "https://h/";
    auto url_of = [&](size_t len) { return prefix + std::string(len - prefix.size(), 'u'); };
    struct Case {
        const char* method;
        size_t len;
        bool sent;
    };
    const Case cases[] = {
        {"GET", 8192, true},
        {"GET", 8193, false},
        {"POST", 8192, true},
        {"POST", 8193, false},
    };
    for (const Case& c : cases) {
        const std::string url = url_of(c.len);
        const bool post = std::string(c.method) == "POST";
        const size_t before = host.calls();
        int rc = post ? hvdl_http_post(Op(msg, sizeof msg), &io, url.c_str(), nullptr, nullptr, &r)
                      : hvdl_http(Op(msg, sizeof msg), &io, url.c_str(), &r);
        const std::string what = std::string(c.method) + " " + std::to_string(c.len);
        if (c.sent) {
            EXPECT_EQ(rc, 0) << what;
            EXPECT_EQ(host.calls() - before, 1u) << what;
            EXPECT_EQ(host.last().url.size(), 8192u) << what;
            hvdl_resp_free(&r);
        } else {
            EXPECT_EQ(rc, HVRCH_E_NETWORK) << what;
            EXPECT_EQ(host.calls() - before, 0u) << what;
            EXPECT_STREQ(msg, "request URL longer than 8 KiB") << what;
        }
    }
}

TEST_F(Http, MissingTransportFunctions) {
    halvex_io get_only = host.io;
    get_only.http_post = nullptr;
    halvex_io post_only = host.io;
    post_only.http_get = nullptr;
    struct Case {
        const halvex_io* io;
        bool get_ok;
        bool post_ok;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, false, false, "no record"},
        {&get_only, false, false, "a GET needs both request functions"},
        {&post_only, false, true, "a POST needs only http_post"},
    };
    for (const Case& c : cases) {
        msg[0] = '\0';
        EXPECT_EQ(hvdl_http(Op(msg, sizeof msg), c.io, "https://h/x", &r),
                  c.get_ok ? HVRCH_OK : HVRCH_E_NETWORK)
            << c.why;
        if (!c.get_ok) EXPECT_STREQ(msg, "no transport") << c.why;
        hvdl_resp_free(&r);

        msg[0] = '\0';
        EXPECT_EQ(hvdl_http_post(Op(msg, sizeof msg), c.io, "https://h/x", nullptr, nullptr, &r),
                  c.post_ok ? HVRCH_OK : HVRCH_E_NETWORK)
            << c.why;
        if (!c.post_ok) EXPECT_STREQ(msg, "no transport") << c.why;
        hvdl_resp_free(&r);
    }
}

// Without free_buf the transport's buffers go back through free(); a leak or double release
// shows under the sanitizer builds.
TEST_F(Http, WithoutFreeBufBuffersGoToFree) {
    halvex_io plain = host.io;
    plain.free_buf = nullptr;
    next.has_err = true;
    next.err = "ignored";
    answer_next();
    ASSERT_EQ(hvdl_http(Op(msg, sizeof msg), &plain, "https://h/x", &r), 0);
    hvdl_resp_free(&r);
    fail_next(1, "down");
    next.has_body = true;
    answer_next();
    ASSERT_EQ(hvdl_http_post(Op(msg, sizeof msg), &plain, "https://h/x", nullptr, nullptr, &r),
              HVRCH_E_NETWORK);
    EXPECT_STREQ(msg, "POST https://h/x: down");
    for (const auto& [p, times] : host.handed()) EXPECT_EQ(times, 0) << "free_buf is not set";
    host.forget_handed();  // these went back through free()
}

TEST(HttpResp, FreeClearsAndMayRepeat) {
    hvdl_resp r = {200, hvdl_strdup("body"), 4};
    hvdl_resp_free(&r);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.body, nullptr);
    EXPECT_EQ(r.len, 0u);
    hvdl_resp_free(&r);
    hvdl_resp_free(nullptr);
}

TEST(HttpStatus, MapsEveryClass) {
    struct Case {
        int64_t status;
        int want;
    };
    const Case cases[] = {
        {200, HVRCH_OK},
        {204, HVRCH_OK},
        {299, HVRCH_OK},
        {199, HVRCH_E_PROTOCOL},
        {300, HVRCH_E_PROTOCOL},
        {302, HVRCH_E_PROTOCOL},
        {401, HVRCH_E_AUTH},
        {403, HVRCH_E_AUTH},
        {400, HVRCH_E_PROTOCOL},
        {402, HVRCH_E_PROTOCOL},
        {405, HVRCH_E_PROTOCOL},
        {404, HVRCH_E_NOTFOUND},
        {429, HVRCH_E_RATE},
        {499, HVRCH_E_PROTOCOL},
        {500, HVRCH_E_NETWORK},
        {503, HVRCH_E_NETWORK},
        {599, HVRCH_E_NETWORK},
        {600, HVRCH_E_PROTOCOL},
        {0, HVRCH_E_PROTOCOL},
        {-200, HVRCH_E_PROTOCOL},
        {((int64_t)1 << 32) + 200, HVRCH_E_PROTOCOL},
    };
    for (const Case& c : cases) EXPECT_EQ(hvdl_map_status(c.status), c.want) << c.status;
}

TEST(HttpMsg, PhrasesServiceErrorsAndStatuses) {
    const std::string long_code(100, 'c'), long_desc(300, 'd');
    const std::string long_code_body = "{\"error\":\"" + long_code + "\"}";
    const std::string long_desc_body =
        "{\"error\":\"x\",\"error_description\":\"" + long_desc + "\"}";
    struct Case {
        const char* body;
        int64_t code;
        std::string want;
        const char* why;
    };
    const Case cases[] = {
        {"{\"success\":false,\"error\":\"badToken\",\"error_description\":\"Bad token\"}", 401,
         "account/infos: Debrid-Link error badToken: Bad token", "code and description"},
        {"{\"error\":\"notFound\"}", 404, "account/infos: Debrid-Link error notFound",
         "no description"},
        {"{\"error\":\"\",\"error_description\":\"hidden\"}", 400,
         "account/infos answered HTTP 400", "empty code"},
        {"{\"error\":7}", 400, "account/infos answered HTTP 400", "code not a string"},
        {"{\"error_description\":\"hidden\"}", 400, "account/infos answered HTTP 400",
         "description alone is not shown"},
        {"{\"error\":\"a\",\"error_description\":5}", 400, "account/infos: Debrid-Link error a",
         "description not a string"},
        {"<html>Bad Gateway</html>", 502, "account/infos answered HTTP 502", "not JSON"},
        {"", 500, "account/infos answered HTTP 500", "empty body"},
        {nullptr, 503, "account/infos answered HTTP 503", "no body"},
        {"[\"error\"]", 400, "account/infos answered HTTP 400", "root not an object"},
        {"{}", 400, "account/infos answered HTTP 400", "empty object"},
        {"{\"error\":\"x\",}", 400, "account/infos answered HTTP 400", "strict JSON only"},
        {"{}", 5000000000LL, "account/infos answered HTTP 5000000000", "64-bit status"},
        {long_code_body.c_str(), 400, "account/infos: Debrid-Link error " + long_code.substr(0, 63),
         "code cut to 63"},
        {long_desc_body.c_str(), 400,
         "account/infos: Debrid-Link error x: " + long_desc.substr(0, 191),
         "description cut to 191"},
    };
    for (const Case& c : cases) {
        char msg[HVDL_MSG_SIZE];
        hvdl_http_msg(Op(msg, sizeof msg), c.code, c.body, c.body ? strlen(c.body) : 0,
                      "account/infos");
        EXPECT_EQ(std::string(msg), c.want) << c.why;
    }
}

TEST(HttpMsg, ReadsOnlyLenBytesAndCutsToTheBuffer) {
    const char body[] = "{\"error\":\"maxLink\"}trailing";
    char msg[HVDL_MSG_SIZE];
    hvdl_http_msg(Op(msg, sizeof msg), 429, body, strlen("{\"error\":\"maxLink\"}"),
                  "downloader/add");
    EXPECT_STREQ(msg, "downloader/add: Debrid-Link error maxLink");

    char small[8];
    hvdl_http_msg(Op(small, sizeof small), 404, nullptr, 0, "seedbox/list");
    EXPECT_STREQ(small, "seedbox");
}

TEST(HttpBodyLine, FirstNonBlankLineCutToFit) {
    struct Case {
        const char* body;
        size_t n;
        const char* want;
    };
    const Case cases[] = {
        {"one\ntwo", 64, "one"},
        {"one\r\ntwo", 64, "one"},
        {" \t\r\n  lead", 64, "lead"},
        {"\v vertical tab stays", 64, "\v vertical tab stays"},
        {"abcdef", 4, "abc"},
        {"abc", 1, ""},
        {"", 64, ""},
        {"\n\n", 64, ""},
        {nullptr, 64, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        memset(out, 'X', sizeof out);
        hvdl_body_line(c.body, out, c.n);
        EXPECT_STREQ(out, c.want) << (c.body ? c.body : "(null)");
    }
    char untouched[4] = "abc";
    hvdl_body_line("x", untouched, 0);
    EXPECT_STREQ(untouched, "abc");
    hvdl_body_line("x", nullptr, 10);
}

}  // namespace
