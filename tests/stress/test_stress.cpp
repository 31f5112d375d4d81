// Many host threads at once: flat operations while the transport selection changes under them,
// handler-record operations on the threads' own transports, fake scripting and write-switch
// flips. Each thread must read back only its own outcome, and every transport call must arrive
// with the context that belongs to its functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_account.h"
#include "hvrch.h"

namespace {

namespace fa = fake_account;

const std::string kKey = "StressKey1234";
constexpr int kRounds = 1000;

// Faults seen on any thread, reported by the main thread.
std::mutex g_faults_lock;
std::vector<std::string> g_faults;
std::atomic<long> g_operations{0};

void fault(const std::string& what) {
    std::lock_guard<std::mutex> hold(g_faults_lock);
    if (g_faults.size() < 20) g_faults.push_back(what);
}

// ---- Host transports ---------------------------------------------------------------------

// Not the shared test transport: that one takes a lock on every call, and the order a lock puts
// between the threads would hide from ThreadSanitizer the races this test is here to find. These
// share nothing but the fault list, taken only when something is already wrong.
// A transport's context names the transport it belongs to, and, for a thread's own record, the
// thread: a call whose context disagrees with its function ran on a half-written record.
struct Ctx {
    char tag;
    int owner;  // -1: shared by every thread
};
thread_local int t_worker = -1;

char* text(const char* s) {
    char* p = static_cast<char*>(malloc(strlen(s) + 1));
    strcpy(p, s);
    return p;
}

int answer(const char* url, char** out_body, int64_t* http_code) {
    const char* body = "";
    *http_code = 200;
    if (strstr(url, "/account/infos") != nullptr)
        body = fa::kAccountBody;
    else if (strstr(url, "/downloader/add") != nullptr)
        body = fa::kAddedBody;
    else if (strstr(url, "/downloader/list") != nullptr)
        body = fa::kDownloaderBody;
    else
        *http_code = 404;
    *out_body = text(body);
    return 0;
}

template <char Tag>
void check_ctx(void* ctx) {
    const Ctx* c = static_cast<const Ctx*>(ctx);
    if (c == nullptr || c->tag != Tag)
        fault(std::string("transport ") + Tag + " called with another context");
    else if (c->owner != -1 && c->owner != t_worker)
        fault("a thread's transport ran on another thread");
}

template <char Tag>
int host_get(void* ctx, const char* url, char** out_body, int64_t* http_code, char** out_err) {
    check_ctx<Tag>(ctx);
    *out_err = nullptr;
    return answer(url, out_body, http_code);
}

template <char Tag>
int host_post(void* ctx, const char* url, const char*, const char*, char** out_body,
              int64_t* http_code, char** out_err) {
    check_ctx<Tag>(ctx);
    *out_err = nullptr;
    return answer(url, out_body, http_code);
}

template <char Tag>
void host_free(void* ctx, void* p) {
    check_ctx<Tag>(ctx);
    free(p);
}

Ctx g_ctx_a{'A', -1};
Ctx g_ctx_b{'B', -1};

// ---- Expected answers ------------------------------------------------------------------------

std::string validation_json(const std::string& id) {
    return "{\"RuntimeType\":\"DEBRIDLINK\",\"ID\":" + fa::quoted(id) +
           ",\"AccountEmail\":\"ann@example.org\",\"AccountName\":\"ann\",\"PremiumLeft\":"
           "\"86400\"}";
}
std::string stream_json(const std::string& link) { return "{\"url\":" + fa::quoted(link) + "}"; }

const char kRootJson[] =
    "[{\"name\":\"downloader\",\"path\":\"downloader\",\"folder\":true,\"size\":-1},"
    "{\"name\":\"seedbox\",\"path\":\"seedbox\",\"folder\":true,\"size\":-1}]";

bool is_one_of(int rc, std::initializer_list<int> codes) {
    for (int c : codes)
        if (rc == c) return true;
    return false;
}

// Checks one finished call: the code is allowed, and the buffer (when given) and the thread's
// slots hold this call's outcome and nobody else's.
void check(const std::string& what, int rc, const char* out, const std::string& want,
           std::initializer_list<int> failures) {
    g_operations++;
    std::string result = hvdl_result_json(), error = hvdl_last_error();
    if (rc == HVRCH_OK) {
        if (result != want) fault(what + ": result slot holds " + result);
        if (out != nullptr && want != out) fault(what + ": buffer holds " + out);
        if (!error.empty()) fault(what + ": error slot holds " + error);
        return;
    }
    if (!is_one_of(rc, failures)) fault(what + ": code " + std::to_string(rc));
    if (!result.empty()) fault(what + ": failed, yet the result slot holds " + result);
    if (error.empty()) fault(what + ": failed without a message");
    if (out != nullptr && std::string(out) != "{\"error\":" + fa::quoted(error) + "}")
        fault(what + ": buffer " + out + " disagrees with the error slot " + error);
}

// ---- Workers ------------------------------------------------------------------------------

// Flat operations: the transport may be none, the fake (which may have been reset), A or B.
void flat_worker(int w, bool slot_mode) {
    t_worker = w;
    char buf[4096];
    char* out = slot_mode ? nullptr : buf;
    int cap = slot_mode ? 0 : sizeof buf;
    for (int i = 0; i < kRounds; i++) {
        std::string id = "w" + std::to_string(w) + "-" + std::to_string(i);
        std::string settings = fa::settings(kKey, id);
        std::string link = "https://dl.example.org/" + id;
        switch (i % 4) {
            case 0:
                check("flat validate " + id, hvdl_validate(settings.c_str(), out, cap), out,
                      validation_json(id), {HVRCH_E_NETWORK, HVRCH_E_NOTFOUND});
                break;
            case 1: {
                std::string entry = "{\"locator\":" + fa::quoted(link) + "}";
                check("flat stream " + id,
                      hvdl_stream_url(settings.c_str(), entry.c_str(), out, cap), out,
                      stream_json(link), {HVRCH_E_NETWORK});
                break;
            }
            case 2:
                check("flat list " + id, hvdl_list(settings.c_str(), "", out, cap), out, kRootJson,
                      {HVRCH_E_NETWORK});
                break;
            default: {
                int rc = hvdl_download(settings.c_str(), fa::config(fa::kMagnet).c_str(), out, cap);
                g_operations++;
                if (!is_one_of(
                        rc, {HVRCH_OK, HVRCH_E_REFUSED_WRITE, HVRCH_E_NETWORK, HVRCH_E_NOTFOUND}))
                    fault("flat download " + id + ": code " + std::to_string(rc));
            }
        }
    }
}

// Handler-record operations on the thread's own transport, which always answers.
void record_worker(int w) {
    t_worker = w;
    Ctx mine{'C', w};
    const halvex_io io = {&mine, host_get<'C'>, host_post<'C'>, host_free<'C'>};
    const hvrch_handler* h = hvrch_get();
    char out[4096];
    for (int i = 0; i < kRounds; i++) {
        std::string id = "r" + std::to_string(w) + "-" + std::to_string(i);
        std::string settings = fa::settings(kKey, id);
        std::string link = "https://dl.example.org/" + id;
        std::string entry = "{\"path\":" + fa::quoted(link) + "}";
        check("record validate " + id, h->validate(&io, settings.c_str(), out, sizeof out), out,
              validation_json(id), {});
        check("record stream " + id,
              h->stream_url(&io, settings.c_str(), entry.c_str(), out, sizeof out), out,
              stream_json(link), {});
        int rc =
            h->download(&io, settings.c_str(), fa::config(fa::kMagnet).c_str(), out, sizeof out);
        g_operations++;
        if (!is_one_of(rc, {HVRCH_OK, HVRCH_E_REFUSED_WRITE}))
            fault("record download " + id + ": code " + std::to_string(rc));
    }
}

// Swaps the flat operations' transport; each record is a temporary the library must copy.
void selector(int w) {
    t_worker = w;
    for (int i = 0; i < kRounds * 2; i++) {
        halvex_io a = {&g_ctx_a, host_get<'A'>, host_post<'A'>, host_free<'A'>};
        halvex_io b = {&g_ctx_b, host_get<'B'>, host_post<'B'>, nullptr};
        switch (i % 4) {
            case 0: hvdl_set_io(&a); break;
            case 1: hvdl_use_fake(); break;
            case 2: hvdl_set_io(&b); break;
            default: hvdl_set_io(i % 8 == 3 ? nullptr : &a); break;
        }
        memset(&a, 0xA5, sizeof a);
        memset(&b, 0x5A, sizeof b);
    }
}

// Scripts and inspects the fake, now and then wiping it.
void scripter(int w) {
    t_worker = w;
    const std::string url = fa::account_url(kKey);
    const std::string own = "https://fake.example.org/" + std::to_string(w);
    for (int i = 0; i < kRounds * 2; i++) {
        if (i % 50 == 49) hvdl_fake_reset();
        fa::script_account(kKey);
        hvdl_fake_fail("GET", own.c_str(), "scripted to fail");
        hvdl_fake_calls("GET", url.c_str());
        hvdl_fake_calls(nullptr, nullptr);
        hvdl_fake_last_url();
        const char* body = hvdl_fake_last_body(fa::add_url(fa::kMagnet, kKey).c_str());
        if (strlen(body) != 0) fault("the add request carries a body: " + std::string(body));
    }
}

// Flips the write switch and uses the thread's own redaction area.
void flipper(int w) {
    t_worker = w;
    for (int i = 0; i < kRounds * 2; i++) {
        hvdl_allow_writes(i % 2);
        std::string url =
            "https://debrid-link.com/x?n=" + std::to_string(w * 100000 + i) + "&apikey=k";
        std::string want =
            "https://debrid-link.com/x?n=" + std::to_string(w * 100000 + i) + "&apikey=***";
        const char* got = hvdl_redact(url.c_str());
        std::this_thread::yield();
        if (want != got) fault("redaction area shows " + std::string(got));
    }
}

TEST(Concurrency, ThreadsSeeOnlyTheirOwnOutcomes) {
    hvdl_fake_reset();
    fa::script_account(kKey);
    std::vector<std::thread> threads;
    int w = 0;
    for (int i = 0; i < 5; i++) threads.emplace_back(flat_worker, w++, false);
    for (int i = 0; i < 3; i++) threads.emplace_back(flat_worker, w++, true);
    for (int i = 0; i < 6; i++) threads.emplace_back(record_worker, w++);
    for (int i = 0; i < 2; i++) threads.emplace_back(selector, w++);
    for (int i = 0; i < 2; i++) threads.emplace_back(scripter, w++);
    for (int i = 0; i < 2; i++) threads.emplace_back(flipper, w++);
    for (std::thread& t : threads) t.join();
    hvdl_set_io(nullptr);
    hvdl_allow_writes(0);
    printf("stress: %d threads, %ld operations checked\n", w, g_operations.load());
    ASSERT_GE(w, 16);
    std::string shown;
    for (const std::string& f : g_faults) shown += "\n  " + f;
    EXPECT_TRUE(g_faults.empty()) << shown;
}

}  // namespace
