// The scripted fake transport, driven through its record exactly as the HTTP layer calls it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "hvdl_io.h"

namespace {

// Checks the scripted fake transport by calling its record's function pointers directly, with no
// handler in between. Tests script routes with hvdl_fake_set() or hvdl_fake_fail(), send requests
// through get() and post(), and then read the counters, last URL and last body. Both helpers pass
// the raw buffers to take(), which copies them into an Answer and releases them. The routes and
// counters are shared by the whole process, threads included, so the fixture resets them around
// each test.
const std::string kUrl = "https://fake.test/a?page=0";
const char kNotFound[] = "The requested resource could not be found.";

// One answer from the fake, with its buffers already released.
struct Answer {
    int rc;
    int64_t code;
    // Keeps a null body apart from an empty one, which the copied string alone can't show; has_err
    // does the same for the error text.
    bool has_body;
    std::string body;
    bool has_err;
    std::string err;
};

// Copies the texts before giving the buffers back, since they can't be read afterwards. Both go
// back through the transport's own free_buf, and either may be null, as the error is after a
// success.
Answer take(int rc, char* body, int64_t code, char* err) {
    Answer a{rc, code, body != nullptr, body ? body : "", err != nullptr, err ? err : ""};
    hvdl_io_fake()->free_buf(nullptr, body);
    hvdl_io_fake()->free_buf(nullptr, err);
    return a;
}

Answer get(const char* url) {
    // The outputs start as invalid pointers and a status of -1, so the fake has to set each of
    // them on every path. One left alone would show up as a body or error that should not exist,
    // or crash when copied.
    char* body = reinterpret_cast<char*>(1);
    char* err = reinterpret_cast<char*>(1);
    int64_t code = -1;
    int rc = hvdl_io_fake()->http_get(nullptr, url, &body, &code, &err);
    return take(rc, body, code, err);
}

Answer post(const char* url, const char* body_in) {
    char* body = nullptr;
    char* err = nullptr;
    int64_t code = 0;
    int rc = hvdl_io_fake()->http_post(nullptr, url, body_in, "application/x-www-form-urlencoded",
                                       &body, &code, &err);
    return take(rc, body, code, err);
}

class FakeTransport : public ::testing::Test {
protected:
    void SetUp() override { hvdl_fake_reset(); }
    void TearDown() override { hvdl_fake_reset(); }
};

// Scripting an answer and scripting a failure must refuse the same bad arguments, so each row goes
// through both.
TEST_F(FakeTransport, ScriptingRejectsBadMethodsAndNullUrl) {
    struct Case {
        const char* method;
        const char* url;
        const char* why;
    };
    const Case cases[] = {
        {"get", "https://x/", "methods are case-sensitive"},
        {"", "https://x/", "empty method"},
        {nullptr, "https://x/", "no method"},
        {"PUT", "https://x/", "only GET and POST exist"},
        {"GET", nullptr, "no URL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hvdl_fake_set(c.method, c.url, 200, "x"), HVRCH_E_CONFIG) << c.why;
        EXPECT_EQ(hvdl_fake_fail(c.method, c.url, "x"), HVRCH_E_CONFIG) << c.why;
    }
    EXPECT_EQ(hvdl_fake_calls(nullptr, "https://x/"), 0) << "nothing was scripted";
}

TEST_F(FakeTransport, AnswersEachMethodFromItsOwnRoute) {
    ASSERT_EQ(hvdl_fake_set("GET", kUrl.c_str(), 200, "got"), HVRCH_OK);
    ASSERT_EQ(hvdl_fake_set("POST", kUrl.c_str(), 201, nullptr), HVRCH_OK);

    Answer g = get(kUrl.c_str());
    EXPECT_EQ(g.rc, 0);
    EXPECT_EQ(g.code, 200);
    EXPECT_EQ(g.body, "got");
    EXPECT_FALSE(g.has_err);

    Answer p = post(kUrl.c_str(), "a=1");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.code, 201);
    // The has_body check matters because a null body would also compare equal to "" after the
    // copy.
    ASSERT_TRUE(p.has_body) << "a NULL scripted body answers an empty text, not no body";
    EXPECT_EQ(p.body, "");

    EXPECT_EQ(hvdl_fake_calls("GET", kUrl.c_str()), 1);
    EXPECT_EQ(hvdl_fake_calls("POST", kUrl.c_str()), 1);
    EXPECT_EQ(hvdl_fake_calls(nullptr, kUrl.c_str()), 2) << "NULL method adds both";
}

TEST_F(FakeTransport, MatchesWholeUrlAndMethodExactly) {
    ASSERT_EQ(hvdl_fake_set("GET", kUrl.c_str(), 200, "page 0"), HVRCH_OK);
    struct Case {
        bool is_post;
        std::string url;
        const char* why;
    };
    const Case cases[] = {
        {false, "https://fake.test/a?page=1", "another query string"},
        {false, "https://fake.test/a", "no query string"},
        {false, "https://fake.test/a?page=0&x=1", "a longer query string"},
        {false, "HTTPS://fake.test/a?page=0", "case of the URL matters"},
        {true, kUrl, "a GET route does not answer a POST"},
    };
    for (const Case& c : cases) {
        Answer a = c.is_post ? post(c.url.c_str(), "") : get(c.url.c_str());
        EXPECT_EQ(a.rc, 0) << c.why;
        EXPECT_EQ(a.code, 404) << c.why;
        EXPECT_EQ(a.body, kNotFound) << c.why;
        // An unscripted URL has no counter of its own, so asking for it gives 0 although the
        // request was made. Only the overall total, checked after the loop, sees these five
        // requests.
        EXPECT_EQ(hvdl_fake_calls(nullptr, c.url.c_str()), 0) << c.why;
    }
    EXPECT_EQ(hvdl_fake_calls("GET", kUrl.c_str()), 0) << "the route itself was never hit";
    EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 5) << "404 answers count in the total";
}

TEST_F(FakeTransport, FailingRouteGivesTransportErrorWithoutStatus) {
    // A null message falls back to a default text, which the check on err below pins down.
    ASSERT_EQ(hvdl_fake_fail("GET", kUrl.c_str(), nullptr), HVRCH_OK);
    Answer a = get(kUrl.c_str());
    EXPECT_NE(a.rc, 0);
    // get() started the status at -1, so 0 here was written by the fake and is not a leftover.
    EXPECT_EQ(a.code, 0);
    EXPECT_FALSE(a.has_body);
    EXPECT_EQ(a.err, "connection refused");

    // The message comes back with its line break; the fake does not cut it to one line.
    ASSERT_EQ(hvdl_fake_fail("POST", kUrl.c_str(), "timed out\nsecond line"), HVRCH_OK);
    EXPECT_EQ(post(kUrl.c_str(), "").err, "timed out\nsecond line");
}

// One route goes from answering to failing and back. Its count runs 1, 2, 3 across the changes,
// and the final empty POST is counted but leaves "second=2" as the last body.
TEST_F(FakeTransport, RescriptingFlipsRouteAndKeepsCountersAndLastBody) {
    const char* u = kUrl.c_str();
    ASSERT_EQ(hvdl_fake_set("POST", u, 200, "ok"), HVRCH_OK);
    post(u, "first=1");
    ASSERT_EQ(hvdl_fake_fail("POST", u, "down"), HVRCH_OK);
    Answer failed = post(u, "second=2");
    EXPECT_EQ(failed.err, "down");
    EXPECT_EQ(hvdl_fake_calls("POST", u), 2) << "fail keeps the count";
    EXPECT_STREQ(hvdl_fake_last_body(u), "second=2") << "a failing route still records bodies";

    ASSERT_EQ(hvdl_fake_set("POST", u, 202, "back"), HVRCH_OK);
    Answer back = post(u, "");
    EXPECT_EQ(back.rc, 0);
    EXPECT_EQ(back.code, 202);
    EXPECT_EQ(back.body, "back");
    EXPECT_FALSE(back.has_err) << "set clears the failure";
    EXPECT_EQ(hvdl_fake_calls("POST", u), 3) << "set keeps the count";
    EXPECT_STREQ(hvdl_fake_last_body(u), "second=2");
}

TEST_F(FakeTransport, RejectedKeyMarkerAnswersLikeTheServiceAndPersists) {
    const std::string u = std::string(HVDL_BASE_URL) + "/account/infos?apikey=QX-NOPE-77";
    // Asking twice shows that the refusal is not used up, and that these requests are counted per
    // URL without being scripted, unlike an ordinary 404.
    for (int n = 1; n <= 2; n++) {
        Answer a = get(u.c_str());
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(a.code, 401);
        EXPECT_EQ(a.body,
                  R"({"success":false,"error":"badToken","error_description":"Bad API key"})");
        EXPECT_EQ(hvdl_fake_calls("GET", u.c_str()), n);
    }
    EXPECT_EQ(hvdl_fake_calls("POST", u.c_str()), 0);

    // The same marker key in a scripted URL: the explicit route is looked up first, so a test can
    // still give such a URL its own answer.
    const std::string scripted = "https://fake.test/x?apikey=QX-NOPE-77&page=2";
    ASSERT_EQ(hvdl_fake_set("GET", scripted.c_str(), 200, "scripted wins"), HVRCH_OK);
    EXPECT_EQ(get(scripted.c_str()).body, "scripted wins");
}

// With no URL the request is turned down before any bookkeeping, so neither the total nor the last
// URL changes.
TEST_F(FakeTransport, NullUrlIsATransportFailureThatIsNotCounted) {
    Answer a = get(nullptr);
    EXPECT_NE(a.rc, 0);
    EXPECT_EQ(a.err, "null url");
    EXPECT_FALSE(a.has_body);
    EXPECT_EQ(post(nullptr, "x").err, "null url");
    EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 0);
    EXPECT_STREQ(hvdl_fake_last_url(), "");
}

TEST_F(FakeTransport, LastBodyKeepsLatestNonEmptyPost) {
    const char* u = kUrl.c_str();
    ASSERT_EQ(hvdl_fake_set("POST", u, 200, "ok"), HVRCH_OK);
    ASSERT_EQ(hvdl_fake_set("GET", "https://fake.test/only-get", 200, "ok"), HVRCH_OK);
    EXPECT_STREQ(hvdl_fake_last_body(u), "") << "no POST yet";
    post(u, "one");
    post(u, "two");
    post(u, "");
    // The three posts leave "two": a later body replaces an earlier one, but an empty one does
    // not.
    EXPECT_STREQ(hvdl_fake_last_body(u), "two") << "an empty body leaves the last one";
    get("https://fake.test/only-get");
    EXPECT_STREQ(hvdl_fake_last_body("https://fake.test/only-get"), "") << "GET-only route";
    EXPECT_STREQ(hvdl_fake_last_body("https://fake.test/unknown"), "");
    // Unknown, GET-only and null URLs give an empty string instead of null, so the result can be
    // compared without a check.
    EXPECT_STREQ(hvdl_fake_last_body(nullptr), "");
}

TEST_F(FakeTransport, LastUrlFollowsEveryRequestAndResetClearsEverything) {
    ASSERT_EQ(hvdl_fake_set("GET", kUrl.c_str(), 200, "ok"), HVRCH_OK);
    get(kUrl.c_str());
    get("https://fake.test/unscripted");
    // The last URL is recorded even when no route matches, which lets a test see a request it did
    // not expect.
    EXPECT_STREQ(hvdl_fake_last_url(), "https://fake.test/unscripted");
    EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 2);

    hvdl_fake_reset();
    EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 0);
    EXPECT_EQ(hvdl_fake_calls("GET", kUrl.c_str()), 0);
    EXPECT_STREQ(hvdl_fake_last_url(), "");
    EXPECT_EQ(get(kUrl.c_str()).code, 404) << "routes are gone";
}

TEST_F(FakeTransport, ReturnedTextsBelongToTheCallingThread) {
    ASSERT_EQ(hvdl_fake_set("POST", kUrl.c_str(), 200, "ok"), HVRCH_OK);
    post(kUrl.c_str(), "mine");
    const char* mine = hvdl_fake_last_body(kUrl.c_str());
    // The other thread posts to the same route, so the body recorded there really does change;
    // only the text already returned to this thread must stay. Joining before the comparison makes
    // sure those calls are finished.
    std::thread([] {
        post(kUrl.c_str(), "theirs");
        EXPECT_STREQ(hvdl_fake_last_body(kUrl.c_str()), "theirs");
        EXPECT_STREQ(hvdl_fake_last_url(), kUrl.c_str());
    }).join();
    EXPECT_STREQ(mine, "mine") << "another thread's calls leave this thread's text alone";
}

TEST_F(FakeTransport, TableGrowthPastThirtyTwoRoutesKeepsCounts) {
    auto url = [](int i) { return "https://fake.test/r" + std::to_string(i); };
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(hvdl_fake_set("GET", url(i).c_str(), 200, "x"), HVRCH_OK);
        // Route i is hit i % 3 + 1 times, so neighbours have different counts (1, 2, 3, 1 and so
        // on) and a counter that moved to another route while the table grew would be noticed.
        for (int k = 0; k <= i % 3; k++) get(url(i).c_str());
    }
    // Adds 38 more routes after the counts exist, so any growth has to carry live counters along.
    for (int i = 32; i < 70; i++) ASSERT_EQ(hvdl_fake_set("GET", url(i).c_str(), 200, "x"), 0);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(hvdl_fake_calls("GET", url(i).c_str()), i % 3 + 1) << url(i);
    // The last route added must be found and counted like the early ones.
    Answer last = get(url(69).c_str());
    EXPECT_EQ(last.code, 200);
    EXPECT_EQ(hvdl_fake_calls("GET", url(69).c_str()), 1);
}

}  // namespace
