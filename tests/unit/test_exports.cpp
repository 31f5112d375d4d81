// The flat exports: transport selection, the result-slot mode, per-thread texts and the
// utility wrappers, called as a host that links the library directly calls them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hvdl_internal.h"
#include "hvdl_version.h"
#include "test_transport.h"

namespace {

// The ID here comes back in kInfosJson, while the key ends up in kInfosUrl, so the constants below
// have to change together with this one.
const char kSettings[] = R"({"APIKey":"KEY-1234","ID":"acc-1"})";
// Built from HVDL_BASE_URL so that the route scripted on the fake is the same text as the URL that
// hvdl_validate requests.
const std::string kInfosUrl = std::string(HVDL_BASE_URL) + "/account/infos?apikey=KEY-1234";
const char kInfosBody[] = R"({"success":true,"value":{"email":"a@b.c"}})";
// Compared as exact text, so field order and spacing count. The ID is taken from the settings and
// AccountEmail from value.email in kInfosBody.
const char kInfosJson[] = R"({"RuntimeType":"DEBRIDLINK","ID":"acc-1","AccountEmail":"a@b.c"})";

using test_support::Answer;
using test_support::Transport;

// A host transport that answers every request with the account's details.
struct Host : Transport {
    // Two hosts that are swapped under running calls need different doors, or a function paired
    // with the wrong context could go unnoticed.
    explicit Host(int door = 0) : Transport(door) { answer_all(Answer::ok(kInfosBody)); }
};

// A host's record that leaves its buffers to free(), as a record without free_buf does.
halvex_io host_record(Transport* h) {
    halvex_io r = h->io;
    r.free_buf = nullptr;
    return r;
}

class Flat : public ::testing::Test {
protected:
    // The selected transport and the fake's routes are shared by the whole process and are cleared
    // separately: dropping the selection keeps the routes, and a reset keeps the selection. Hence
    // both calls.
    void SetUp() override {
        hvdl_set_io(nullptr);
        hvdl_fake_reset();
    }
    // Runs after the test body's locals are destroyed, so this is where a record that belongs to a
    // dead Host stops being selected, before another test can call through it.
    void TearDown() override {
        hvdl_set_io(nullptr);
        hvdl_fake_reset();
    }
    // One scripted route answers any number of requests, so a test calls this once unless it
    // resets the fake. A failed ASSERT here returns from this helper only, not from the test that
    // called it.
    static void script_infos() {
        ASSERT_EQ(hvdl_fake_set("GET", kInfosUrl.c_str(), 200, kInfosBody), HVRCH_OK);
    }
};

TEST_F(Flat, FixedFacts) {
    EXPECT_STREQ(hvdl_version(), HVDL_VERSION_STRING);
    EXPECT_STREQ(hvdl_runtime_type(), "DEBRIDLINK");
    // Compares pointers, not text: the export has to hand out the very string that the record from
    // hvrch_get() holds.
    EXPECT_EQ(hvdl_runtime_type(), hvrch_get()->runtime_type);
    EXPECT_EQ(hvdl_caps(), 47);
    EXPECT_STREQ(hvdl_base_url(), "https://debrid-link.com/api/v2");
}

TEST(VersionHeader, PartsTextAndNumberAgree) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", HVDL_VERSION_MAJOR, HVDL_VERSION_MINOR,
                  HVDL_VERSION_PATCH);
    EXPECT_STREQ(text, HVDL_VERSION_STRING);
    // Eight bits go to each of minor and patch, with major above them. Version 1.2.3 would be
    // 65536 + 512 + 3 = 66051, or 0x010203.
    EXPECT_EQ(HVDL_VERSION_HEX,
              HVDL_VERSION_MAJOR << 16 | HVDL_VERSION_MINOR << 8 | HVDL_VERSION_PATCH);
}

TEST(VersionHeader, AtLeastComparesMajorThenMinorThenPatch) {
    const int ma = HVDL_VERSION_MAJOR, mi = HVDL_VERSION_MINOR, pa = HVDL_VERSION_PATCH;
    struct Case {
        int major, minor, patch;
        bool want;
        const char* why;
    };
    // The rows are relative to the current version, so a version bump needs no edit here. The 255
    // row is the closest earlier major: packed as in HVDL_VERSION_HEX, it is exactly one below
    // ma.0.0. It also catches a macro that compares the parts independently, since 255 exceeds the
    // minor and patch of most versions.
    const Case cases[] = {
        {ma, mi, pa, true, "this version"},
        {ma, mi, pa + 1, false, "a later patch"},
        {ma, mi + 1, 0, false, "a later minor, whatever its patch"},
        {ma + 1, 0, 0, false, "a later major"},
        {ma - 1, 255, 255, true, "any earlier major, however high its minor and patch"},
        {0, 0, 0, true, "the first version of all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HVDL_VERSION_AT_LEAST(c.major, c.minor, c.patch) != 0, c.want) << c.why;
}

TEST(CodeName, NamesEveryResultCodeAndOnlyThose) {
    struct Case {
        int rc;
        const char* name;
    };
    // The last two rows are numbers that name no code. They get a fixed text instead of null, so a
    // caller can print the answer unchecked.
    const Case cases[] = {
        {HVRCH_OK, "HVRCH_OK"},
        {HVRCH_E_AUTH, "HVRCH_E_AUTH"},
        {HVRCH_E_NOTFOUND, "HVRCH_E_NOTFOUND"},
        {HVRCH_E_RATE, "HVRCH_E_RATE"},
        {HVRCH_E_NETWORK, "HVRCH_E_NETWORK"},
        {HVRCH_E_PROTOCOL, "HVRCH_E_PROTOCOL"},
        {HVRCH_E_NOTSUPPORTED, "HVRCH_E_NOTSUPPORTED"},
        {HVRCH_E_REFUSED_WRITE, "HVRCH_E_REFUSED_WRITE"},
        {HVRCH_E_CONFIG, "HVRCH_E_CONFIG"},
        {HVRCH_E_BUFFER, "HVRCH_E_BUFFER"},
        {1, "unknown result code"},
        {-10, "unknown result code"},
    };
    for (const Case& c : cases) EXPECT_STREQ(hvrch_code_name(c.rc), c.name) << c.rc;
}

TEST_F(Flat, WithoutSelectionEveryOperationHasNoTransport) {
    char out[256];
    // With a buffer that is large enough, a failed operation writes its error there as a JSON
    // object. The calls below pass no buffer and leave the plain text to hvdl_last_error().
    EXPECT_EQ(hvdl_validate(kSettings, out, sizeof out), HVRCH_E_NETWORK);
    EXPECT_STREQ(out, R"({"error":"no transport"})");
    EXPECT_EQ(hvdl_list(kSettings, "", nullptr, 0), HVRCH_E_NETWORK) << "even the root";
    EXPECT_STREQ(hvdl_last_error(), "no transport");
    EXPECT_EQ(hvdl_stream_url(kSettings, R"({"locator":"x"})", nullptr, 0), HVRCH_E_NETWORK);
    EXPECT_EQ(hvdl_download(kSettings, R"({"Link":"x"})", nullptr, 0), HVRCH_E_NETWORK);
    EXPECT_EQ(hvdl_validate("{", nullptr, 0), HVRCH_E_CONFIG) << "settings are read first";
}

TEST_F(Flat, SetIoRefusesAnIncompleteRecordAndKeepsTheCurrentOne) {
    Host kept;
    halvex_io good = host_record(&kept);
    ASSERT_EQ(hvdl_set_io(&good), HVRCH_OK);
    halvex_io no_post = good;
    no_post.http_post = nullptr;
    halvex_io no_get = good;
    no_get.http_get = nullptr;
    // http_get and http_post are both required, while the null free_buf in these records is
    // accepted. The validate that follows shows that neither refusal disturbed the earlier
    // selection.
    EXPECT_EQ(hvdl_set_io(&no_post), HVRCH_E_CONFIG);
    EXPECT_EQ(hvdl_set_io(&no_get), HVRCH_E_CONFIG);
    EXPECT_EQ(hvdl_validate(kSettings, nullptr, 0), HVRCH_OK);
    // Exactly one request, from the validate above: selecting or refusing a record sends nothing.
    EXPECT_EQ(kept.calls(), 1u);
}

TEST_F(Flat, SetIoKeepsItsOwnCopyOfTheRecord) {
    Host host;
    halvex_io* rec = new halvex_io(host_record(&host));
    ASSERT_EQ(hvdl_set_io(rec), HVRCH_OK);
    // The fields are cleared before the delete so that a library which kept only the pointer would
    // fail here plainly, instead of perhaps still reading intact freed memory.
    rec->http_get = nullptr;
    rec->ctx = nullptr;
    delete rec;
    EXPECT_EQ(hvdl_validate(kSettings, nullptr, 0), HVRCH_OK);
    EXPECT_STREQ(hvdl_result_json(), kInfosJson);
    EXPECT_EQ(host.calls(), 1u);
}

TEST_F(Flat, SelectionRules) {
    // Routes can be scripted before the fake is selected; scripting does not select it.
    script_infos();
    Host host;
    halvex_io rec = host_record(&host);
    struct Step {
        const char* action;
        int want_rc;
        int want_validate;  // outcome of a flat validate afterwards
    };
    // The steps build on each other, so their order matters: each row starts from the selection
    // the previous one left. A refused "curl" is tried after the fake, after nothing and after a
    // host, and validate has to give the same outcome as before it.
    const Step steps[] = {
        {"fake", HVRCH_OK, HVRCH_OK},
        {"curl", HVRCH_E_NOTSUPPORTED, HVRCH_OK},  // the fake stays selected
        {"reset", HVRCH_OK, HVRCH_OK},             // routes go, the selection stays
        {"none", HVRCH_OK, HVRCH_E_NETWORK},       // back to the absent default, not the fake
        {"curl", HVRCH_E_NOTSUPPORTED, HVRCH_E_NETWORK},
        {"host", HVRCH_OK, HVRCH_OK},
        {"curl", HVRCH_E_NOTSUPPORTED, HVRCH_OK},  // the host record stays selected
        {"fake", HVRCH_OK, HVRCH_OK},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        // Held as a std::string so that == below compares text and not addresses.
        std::string a = s.action;
        // Stays HVRCH_OK for "reset", which yields no code to check.
        int rc = HVRCH_OK;
        if (a == "fake") rc = hvdl_use_fake();
        if (a == "curl") rc = hvdl_use_curl();
        if (a == "none") rc = hvdl_set_io(nullptr);
        if (a == "host") rc = hvdl_set_io(&rec);
        if (a == "reset") {
            // The reset removes the account route, so it is scripted again before the validate
            // below; that call then succeeds only if the fake is still selected.
            hvdl_fake_reset();
            script_infos();
        }
        EXPECT_EQ(rc, s.want_rc);
        EXPECT_EQ(hvdl_validate(kSettings, nullptr, 0), s.want_validate) << hvdl_last_error();
    }
    // One request from the "host" step and one from the refused "curl" right after it. The other
    // validates went to the fake or had no transport.
    EXPECT_EQ(host.calls(), 2u);
}

TEST_F(Flat, ResultSlotMode) {
    ASSERT_EQ(hvdl_use_fake(), HVRCH_OK);
    script_infos();
    // With a null buffer, zero and negative capacities both select the result slot.
    const int caps[] = {0, -1};
    for (int cap : caps) {
        EXPECT_EQ(hvdl_validate(kSettings, nullptr, cap), HVRCH_OK) << cap;
        EXPECT_STREQ(hvdl_result_json(), kInfosJson);
        EXPECT_STREQ(hvdl_last_error(), "");
    }
    char out[64] = "zz";
    // A capacity of 0 selects the slot even when a real buffer is passed. No route is scripted for
    // this address, and the locator comes back unchanged as the url.
    EXPECT_EQ(hvdl_stream_url(kSettings, R"({"locator":"https://cdn.test/a"})", out, 0), HVRCH_OK);
    EXPECT_STREQ(hvdl_result_json(), R"({"url":"https://cdn.test/a"})");
    EXPECT_EQ(hvdl_list(kSettings, nullptr, nullptr, 0), HVRCH_OK);
    EXPECT_EQ(hvdl_result_json()[0], '[');

    // The failure empties the result slot, so the listing from the successful call above cannot be
    // mistaken for this call's answer.
    EXPECT_EQ(hvdl_validate(R"({"ID":"x"})", nullptr, 0), HVRCH_E_CONFIG);
    EXPECT_STREQ(hvdl_last_error(), "APIKey is empty");
    EXPECT_STREQ(hvdl_result_json(), "");
}

TEST_F(Flat, AGivenBufferThatIsTooSmallIsNotRescued) {
    ASSERT_EQ(hvdl_use_fake(), HVRCH_OK);
    script_infos();
    // Filled without a terminator, so the '\0' checked below must have been written by the call.
    char out[4] = {'x', 'x', 'x', 'x'};
    // The JSON is 64 characters, 65 bytes with its terminator, and cannot fit in 4. The call
    // reports HVRCH_E_BUFFER and leaves an empty string in the buffer, yet the full result can
    // still be read from the slot.
    EXPECT_EQ(hvdl_validate(kSettings, out, sizeof out), HVRCH_E_BUFFER);
    EXPECT_EQ(out[0], '\0');
    EXPECT_STREQ(hvdl_last_error(), "output buffer too small");
    EXPECT_STREQ(hvdl_result_json(), kInfosJson);
}

TEST_F(Flat, OnlyOperationsReplaceTheSlots) {
    ASSERT_EQ(hvdl_use_fake(), HVRCH_OK);
    script_infos();
    ASSERT_EQ(hvdl_validate(kSettings, nullptr, 0), HVRCH_OK);
    // The pointer is kept as well as the text, so the loop below notices a slot that was moved or
    // rewritten even if its content ended up equal.
    const char* result = hvdl_result_json();
    // Every export that is no operation, each called in a way that does some work.
    struct Case {
        const char* what;
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        void (*call)();
    };
    const Case cases[] = {
        {"hvdl_redact", [] { hvdl_redact("https://h.test/?apikey=k"); }},
        {"hvdl_fake_set", [] { hvdl_fake_set("GET", "https://h.test/a", 200, "{}"); }},
        {"hvdl_fake_fail", [] { hvdl_fake_fail("GET", "https://h.test/b", "down"); }},
        {"hvdl_fake_calls", [] { hvdl_fake_calls(nullptr, nullptr); }},
        {"hvdl_fake_last_url", [] { hvdl_fake_last_url(); }},
        {"hvdl_fake_last_body", [] { hvdl_fake_last_body("https://h.test/a"); }},
        {"hvdl_allow_writes", [] { hvdl_allow_writes(0); }},
        {"hvdl_use_curl", [] { hvdl_use_curl(); }},
        {"hvdl_use_fake", [] { hvdl_use_fake(); }},
        {"fixed facts",
         [] {
             (void)hvdl_version();
             (void)hvdl_caps();
         }},
        {"hvdl_parse_season_episode",
         [] { hvdl_parse_season_episode("S01E02", nullptr, nullptr); }},
        {"hvdl_is_torrent_file", [] { hvdl_is_torrent_file("d4:infod", 8); }},
        {"hvdl_is_magnet_link", [] { hvdl_is_magnet_link("magnet:?"); }},
        {"hvdl_fake_reset", [] { hvdl_fake_reset(); }},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(hvdl_result_json(), result) << c.what;
        EXPECT_STREQ(result, kInfosJson) << c.what;
        EXPECT_STREQ(hvdl_last_error(), "") << c.what;
    }
    // An operation refused for its arguments still replaces both.
    EXPECT_EQ(hvdl_list(nullptr, "downloader", nullptr, 0), HVRCH_E_CONFIG);
    EXPECT_STREQ(hvdl_result_json(), "");
    EXPECT_STREQ(hvdl_last_error(), "settings are NULL");
}

// A host cancels a call by failing its transport: the first failed request ends the call, so
// a cancelled operation sends nothing more, whichever path it was on.
TEST_F(Flat, AFailedRequestEndsTheCall) {
    struct Case {
        const char* what;
        int (*call)();
    };
    // The two downloads would normally go on to further requests or fallbacks, so they are the
    // cases where a count of one says the most.
    const Case cases[] = {
        {"validate", [] { return hvdl_validate(kSettings, nullptr, 0); }},
        {"downloader listing", [] { return hvdl_list(kSettings, "downloader", nullptr, 0); }},
        {"seedbox listing", [] { return hvdl_list(kSettings, "seedbox", nullptr, 0); }},
        {"torrent listing", [] { return hvdl_list(kSettings, "s71", nullptr, 0); }},
        {"hoster link, which a refusal would fetch",
         [] {
             return hvdl_download(kSettings, R"({"Link":"https://hoster.test/f"})", nullptr, 0);
         }},
        {"magnet",
         [] {
             return hvdl_download(
                 kSettings,
                 R"({"Link":"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"})",
                 nullptr, 0);
         }},
    };
    // The hoster link and magnet cases need writes allowed to get as far as sending a request.
    hvdl_allow_writes(1);
    for (const Case& c : cases) {
        // A new transport for each case starts its count at zero. Its record replaces the previous
        // one before the next call, so the destroyed transport is not used again.
        Transport counter;
        counter.answer_all(Answer::failure("cancelled"));
        const halvex_io io = host_record(&counter);
        ASSERT_EQ(hvdl_set_io(&io), HVRCH_OK);
        EXPECT_EQ(c.call(), HVRCH_E_NETWORK) << c.what;
        EXPECT_EQ(counter.calls(), 1u) << c.what;
        // Looks for the transport's own text inside the message, which may hold more around it.
        EXPECT_NE(std::strstr(hvdl_last_error(), "cancelled"), nullptr) << c.what;
    }
    // SetUp and TearDown do not touch the write switch, so the test turns it off itself.
    hvdl_allow_writes(0);
}

TEST_F(Flat, ThreadsReadBackTheirOwnResults) {
    ASSERT_EQ(hvdl_use_fake(), HVRCH_OK);
    script_infos();
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // The loop variable is captured by value because it changes while the threads run; only
        // the counter is shared, and it is atomic.
        threads.emplace_back([t, &wrong] {
            // A different ID per thread makes a text that leaked from another thread compare
            // unequal. The ID is not part of the request URL, so a single route serves all of
            // them.
            const std::string id = "acc-" + std::to_string(t);
            const std::string settings = R"({"APIKey":"KEY-1234","ID":")" + id + "\"}";
            const std::string want =
                R"({"RuntimeType":"DEBRIDLINK","ID":")" + id + R"(","AccountEmail":"a@b.c"})";
            for (int r = 0; r < kRounds; r++) {
                // The left-to-right order of && matters: the slots are read only after the
                // validate that fills them, on the same thread.
                bool ok = hvdl_validate(settings.c_str(), nullptr, 0) == HVRCH_OK &&
                          want == hvdl_result_json() && hvdl_last_error()[0] == '\0';
                // A failure on every other round checks that the slots switch back and forth.
                ok = ok && hvdl_validate(R"({})", nullptr, 0) == HVRCH_E_CONFIG &&
                     hvdl_result_json()[0] == '\0';
                if (!ok) wrong++;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    // 8 threads times 50 rounds gives 400 requests. The validates with empty settings fail before
    // sending anything and add none.
    EXPECT_EQ(hvdl_fake_calls("GET", kInfosUrl.c_str()), kThreads * kRounds);
}

TEST_F(Flat, OperationsNeverSeeAHalfWrittenRecord) {
    // Two records whose functions only accept their own context; swapping them under running
    // operations must never pair one's functions with the other's context.
    Host a;
    Host b(1);
    halvex_io ra = host_record(&a);
    halvex_io rb = host_record(&b);
    ASSERT_EQ(hvdl_set_io(&ra), HVRCH_OK);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Keeps swapping until the callers are done, so their operations overlap with selections.
        while (!stop) {
            hvdl_set_io(&rb);
            hvdl_set_io(&ra);
        }
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; t++)
        callers.emplace_back([] {
            for (int i = 0; i < 300; i++) hvdl_validate(kSettings, nullptr, 0);
        });
    for (std::thread& th : callers) th.join();
    // Set only after the callers are joined. The swapper is then joined too, before the hosts and
    // records it uses go out of scope.
    stop = true;
    swapper.join();
    // 4 threads times 300 calls gives 1200. How they split between the hosts depends on timing,
    // but a call that was lost or sent twice would change the sum.
    EXPECT_EQ(a.calls() + b.calls(), 1200u);
    EXPECT_EQ(a.misrouted() + b.misrouted(), 0);
}

TEST_F(Flat, ThreadSlotsGoWithTheirThread) {
    // Every thread leaves texts in all of its slots; the sanitizer builds report any that stay.
    ASSERT_EQ(hvdl_use_fake(), HVRCH_OK);
    script_infos();
    for (int round = 0; round < 20; round++) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 10; t++)
            threads.emplace_back([] {
                EXPECT_EQ(hvdl_validate(kSettings, nullptr, 0), HVRCH_OK);
                // Read on the thread that made the request, since the last URL is a per-thread
                // text.
                EXPECT_STRNE(hvdl_fake_last_url(), "");
                EXPECT_STRNE(hvdl_redact("https://u:p@h.test/?apikey=k"), "");
            });
        // Joining within the round ends these ten threads before the next ten start, so slots are
        // created and released 200 times in all.
        for (std::thread& th : threads) th.join();
    }
}

TEST_F(Flat, RedactUsesOneAreaPerThread) {
    // The user and password are dropped, the key's value becomes ***, and the harmless page
    // parameter stays.
    const char* first = hvdl_redact("https://u:p@h.test/x?apikey=SECRET&page=1");
    EXPECT_STREQ(first, "https://h.test/x?apikey=***&page=1");
    std::string other;
    // The text is copied into a std::string inside the thread, because the area it points to goes
    // away when that thread ends.
    std::thread([&other] { other = hvdl_redact("https://h.test/y?apikey=Z"); }).join();
    EXPECT_EQ(other, "https://h.test/y?apikey=***");
    EXPECT_STREQ(first, "https://h.test/x?apikey=***&page=1") << "another thread left it alone";
    // A null URL gives an empty string, not a null pointer. It is written over the earlier text,
    // so a caller has to copy a redacted URL before redacting another on the same thread.
    const char* second = hvdl_redact(nullptr);
    EXPECT_EQ(second, first) << "the same area again";
    EXPECT_STREQ(first, "");
}

TEST_F(Flat, SeasonEpisodeWrapperLeavesOutputsAloneOnNoMatch) {
    // Negative start values cannot be mistaken for a parsed season or episode.
    int season = -7, episode = -8;
    EXPECT_EQ(hvdl_parse_season_episode("Show.S01E02.mkv", &season, &episode), 1);
    EXPECT_EQ(season, 1);
    EXPECT_EQ(episode, 2);
    // Either output may be null on its own; the match is still reported and the other output is
    // still filled.
    EXPECT_EQ(hvdl_parse_season_episode("Show.S03E04.mkv", nullptr, nullptr), 1);
    EXPECT_EQ(hvdl_parse_season_episode("Show.S05E06.mkv", nullptr, &episode), 1);
    EXPECT_EQ(episode, 6);
    // The outputs must keep what the last matches left: season 1 from the first call, since the
    // later ones passed null for it, and episode 6 from the third.
    const char* misses[] = {"holiday.jpg", "", nullptr};
    for (const char* name : misses) {
        EXPECT_EQ(hvdl_parse_season_episode(name, &season, &episode), 0);
        EXPECT_EQ(season, 1);
        EXPECT_EQ(episode, 6);
    }
}

TEST_F(Flat, TorrentAndMagnetWrappers) {
    // A small bencoded dictionary whose info key holds a nested dictionary; the two closing e's
    // end the inner and the outer one.
    const char torrent[] = "d8:announce3:url4:infod4:name1:xee";
    // The length is passed explicitly, less the terminating null that the array adds and that is
    // no part of the torrent data.
    EXPECT_EQ(hvdl_is_torrent_file(torrent, sizeof torrent - 1), 1);
    // A null pointer is answered with 0 even when the length claims ten bytes.
    EXPECT_EQ(hvdl_is_torrent_file(nullptr, 10), 0);
    EXPECT_EQ(hvdl_is_magnet_link("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"),
              1);
    EXPECT_EQ(hvdl_is_magnet_link("https://hoster.test/file"), 0);
    EXPECT_EQ(hvdl_is_magnet_link(nullptr), 0);
}

}  // namespace
