// Fails every allocation of a call in turn (N = 1, 2, ... until the call needs no more than
// N - 1) and checks what the caller is left with: outputs that agree with the code, the unfailed
// outcome or out of memory said as such, and no block left over once the outputs are released.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_shim.h"
#include "fake_account.h"
#include "hvdl_adding.h"
#include "hvdl_http.h"
#include "hvdl_io.h"
#include "hvdl_session.h"
#include "hvdl_settings.h"
#include "hvdl_thread.h"
#include "hvdl_wire.h"
#include "test_op.h"

namespace {

namespace fa = fake_account;

// Everything one attempt handed out, rendered to text, and whether it contradicts its code.
struct Outcome {
    // Compared with the unfailed run together with the text, so an equal code with a different
    // text still counts as a different outcome.
    int rc = 0;
    std::string text;
    // Empty when nothing contradicts the code. Otherwise exercise reports it, even where the code
    // and text alone would be allowed.
    std::string broken;
    alloc_shim::Tally tally{};
};

// An outcome an exhausted allocation may produce besides the unfailed one and out of memory.
// A null text accepts any: the scenario then checks the outputs itself.
struct Also {
    // The code has to match exactly, and so does the text unless it is null.
    int rc;
    const char* text;
};

// One call under test. Every attempt is preceded by prepare, so the unfailed run and each failing
// run start from the same scripted state; without that their texts could not be compared.
struct Scenario {
    std::string name;
    std::function<void()> prepare;                 // runs unarmed before every attempt
    std::function<Outcome(long fail_at)> attempt;  // arms only around the library call
    std::vector<Also> also;
};

// Sums over all tests of this program, printed once at the end. An attempt counts as injected only
// if an allocation was really failed, so the closing attempt of each scenario is left out.
struct Totals {
    int scenarios = 0;
    long injected = 0;
};
Totals g_totals;

// Whatever `call` allocates is counted, the test's own strings included. Callers therefore build
// settings, bodies and URLs beforehand and leave only the library call inside; otherwise the
// chosen failure could hit the test instead of the library.
template <class F>
alloc_shim::Tally armed(long fail_at, F call) {
    alloc_shim::arm(fail_at);
    call();
    return alloc_shim::disarm();
}

// Keeps a null pointer apart from an empty text: null gives (null) without quotes, the empty text
// gives a pair of quotes. A copy lost to a failed allocation thus changes the rendered outcome.
std::string show(const char* s) { return s == nullptr ? "(null)" : std::string("\"") + s + "\""; }

// Releases, unarmed, the texts that outlive a call by design: the thread's slots, the fake's
// routes and last URL, and the fake's returned text.
void release_lasting_texts() {
    // Has to run before live_blocks is read, or these lasting texts would be reported as leaks.
    // The last call is made for its effect on the returned text only, and comes after the reset,
    // so its result is dropped.
    hvdl_publish(0, nullptr, nullptr);
    hvdl_fake_reset();
    hvdl_fake_last_url();
}

// Out of memory said as such: a status of its own inside the library, a protocol failure to a
// host.
bool out_of_memory(const Outcome& o) {
    // A match at position 0 makes this a prefix test: a message that goes on after these words is
    // accepted, one that has them further in is not.
    return (o.rc == HVDL_E_NOMEM || o.rc == HVRCH_E_PROTOCOL) &&
           o.text.rfind("out of memory", 0) == 0;
}

// Equality with the unfailed outcome comes first because a call may absorb a failed allocation and
// still finish as usual. Code and text must both match; an equal code with another message is only
// accepted as out of memory or through the scenario's own list.
bool allowed(const Scenario& sc, const Outcome& o, const Outcome& ref) {
    if ((o.rc == ref.rc && o.text == ref.text) || out_of_memory(o)) return true;
    for (const Also& a : sc.also)
        if (o.rc == a.rc && (a.text == nullptr || o.text == a.text)) return true;
    return false;
}

// Runs one scenario at every N and returns the contradictions found.
std::vector<std::string> exercise(const Scenario& sc) {
    std::vector<std::string> faults;
    auto note = [&](long n, const std::string& what) {
        faults.push_back(sc.name + " N=" + std::to_string(n) + ": " + what);
    };
    // Called while unarmed, so that anything it has to allocate for this thread is neither failed
    // nor tracked in the attempts below.
    hvdl_thread_texts_get();
    // Drops blocks recorded by an earlier scenario, so that the leak check of the unfailed run
    // sees only its own.
    alloc_shim::forget();
    sc.prepare();
    // The reference: 0 fails no allocation, and every later outcome is measured against this code
    // and text.
    Outcome ref = sc.attempt(0);
    release_lasting_texts();
    if (!ref.broken.empty()) note(0, "unfailed run: " + ref.broken);
    if (alloc_shim::live_blocks() != 0) note(0, "unfailed run leaks");
    g_totals.scenarios++;
    // Only bounds the loop; the way out is the break below. A call that makes three allocations is
    // run with N = 1, 2 and 3, each with a failure, and with N = 4, where nothing is left to fail
    // and the loop ends.
    const long kLimit = 100000;
    for (long n = 1; n < kLimit; n++) {
        // Forgetting at every N keeps a block leaked by one attempt from being reported again for
        // the following ones.
        alloc_shim::forget();
        sc.prepare();
        Outcome o = sc.attempt(n);
        release_lasting_texts();
        // Read after the release and before the next forget, the only span in which the count
        // stands for blocks that this attempt lost.
        long live = alloc_shim::live_blocks();
        // The call finished with fewer than N allocations, so nothing was failed and the outcome
        // has to equal the reference. A difference here means that earlier failures left some
        // state behind or that the call is not repeatable.
        if (!o.tally.injected) {
            if (o.rc != ref.rc || o.text != ref.text) note(n, "differs from the unfailed run");
            break;
        }
        g_totals.injected++;
        if (live != 0) note(n, std::to_string(live) + " block(s) leaked");
        if (!o.broken.empty()) note(n, o.broken);
        // Success is held to the reference text before the scenario's list is consulted, so an
        // entry with a null text cannot excuse a success with wrong output.
        if (o.rc == HVRCH_OK && o.text != ref.text)
            note(n, "success with wrong output " + o.text + " instead of " + ref.text);
        else if (!allowed(sc, o, ref))
            note(n, "undocumented outcome " + std::to_string(o.rc) + " \"" + o.text + "\"");
    }
    alloc_shim::forget();
    return faults;
}

// Uses EXPECT, not ASSERT, so one faulty scenario does not hide the rest. At most six faults are
// printed per scenario, while the full number is always given, since one mistake often shows at
// many values of N.
void expect_clean(const std::vector<Scenario>& scenarios) {
    for (const Scenario& sc : scenarios) {
        std::vector<std::string> faults = exercise(sc);
        std::string shown;
        for (size_t i = 0; i < faults.size() && i < 6; i++) shown += "\n  " + faults[i];
        EXPECT_TRUE(faults.empty()) << faults.size() << " fault(s)" << shown;
    }
}

// ---- Host operations ---------------------------------------------------------------------

constexpr int kOut = 4096;

// The error object of a failed call, or nullptr when `out` is no such object.
bool error_object(const char* out, std::string* message) {
    // Text that is not JSON gives a null document. The yyjson accessors pass null on, so `ok`
    // simply becomes false and no separate check is needed.
    yyjson_doc* d = yyjson_read(out, strlen(out), 0);
    yyjson_val* root = yyjson_doc_get_root(d);
    yyjson_val* e = yyjson_obj_get(root, "error");
    // Exactly one member is required: an object that carries an error beside other data is not
    // accepted as an error object.
    bool ok = yyjson_is_obj(root) && yyjson_obj_size(root) == 1 && yyjson_is_str(e);
    // The string belongs to the document, so it has to be copied before the document is freed.
    if (ok) *message = yyjson_get_str(e);
    yyjson_doc_free(d);
    return ok;
}

// Checks a finished host call against the buffer and slot contract.
Outcome judge_call(int rc, const char* out, bool untouched) {
    Outcome o;
    o.rc = rc;
    std::string result = hvdl_result_json(), error = hvdl_last_error();
    // An empty result slot is accepted here, because the caller already has the JSON in its buffer
    // and only the slot's copy may have failed. A slot that is filled must equal the buffer.
    if (rc == HVRCH_OK) {
        o.text = out;
        if (untouched)
            o.broken = "success left the buffer untouched";
        else if (!result.empty() && result != out)
            o.broken = "result slot differs from the buffer";
        else if (!error.empty())
            o.broken = "error slot set after success";
        return o;
    }
    // The message comes from the error object when one was written, so that a slot whose copy
    // failed does not hide it.
    o.text = error;
    if (!result.empty()) o.broken = "result slot set after failure";
    // Nothing was written, or only an empty text, so there is no error object to compare and the
    // slot's message stands as the outcome.
    if (untouched || out[0] == '\0') return o;
    std::string message;
    if (!error_object(out, &message))
        o.broken = std::string("not an error object: ") + out;
    else if (!error.empty() && message != error)
        o.broken = "error slot differs from the buffer";
    else
        o.text = message;
    return o;
}

// Checks a flat call made without a buffer: the outcome is in the slots alone.
Outcome judge_slots(int rc) {
    Outcome o;
    o.rc = rc;
    std::string result = hvdl_result_json(), error = hvdl_last_error();
    o.text = rc == HVRCH_OK ? result : error;
    // Stricter than the check for calls with a buffer: the slot is the only place for the result,
    // so an empty one cannot pass as a lost copy.
    if (rc == HVRCH_OK && (result.empty() || !error.empty())) o.broken = "success without its JSON";
    if (rc != HVRCH_OK && !result.empty()) o.broken = "result slot set after failure";
    return o;
}

using HostCall = std::function<int(char* out, int cap)>;

// The buffer is filled with 4095 Z characters and a terminator, so it is a valid string even if
// the call writes nothing. Comparing it with a copy taken beforehand tells an untouched buffer
// from one set to the empty text. The refill at every attempt removes the previous answer.
Outcome attempt_host(long fail_at, const HostCall& call) {
    static char out[kOut];
    memset(out, 'Z', kOut - 1);
    out[kOut - 1] = '\0';
    const std::string pristine(out);
    int rc = 0;
    alloc_shim::Tally t = armed(fail_at, [&] { rc = call(out, kOut); });
    Outcome o = judge_call(rc, out, pristine == out);
    o.tally = t;
    return o;
}

Outcome attempt_slots(long fail_at, const std::function<int()>& call) {
    int rc = 0;
    alloc_shim::Tally t = armed(fail_at, [&] { rc = call(); });
    Outcome o = judge_slots(rc);
    o.tally = t;
    return o;
}

const std::string kKey = "Kx9+/b Zt";
// Built from kKey during static initialisation, which follows the order of definition within a
// file, so it has to stay below kKey.
const std::string kSettings = fa::settings(kKey);
const halvex_io* fake() { return hvdl_io_fake(); }
const hvrch_handler* h() { return hvrch_get(); }

// The extra step runs last so that it can override the defaults, for example turn writes off again
// or replace one scripted route. Writes are switched on every time, because an earlier scenario
// may have left them off.
std::function<void()> account_with(std::function<void()> extra) {
    return [extra] {
        hvdl_allow_writes(1);
        fa::script_account(kKey);
        if (extra) extra();
    };
}

// The call is captured by value, since the scenario runs long after the arguments of this function
// are gone.
Scenario op(const std::string& name, std::function<void()> extra, HostCall call,
            std::vector<Also> also = {}) {
    return Scenario{name, account_with(extra), [call](long n) { return attempt_host(n, call); },
                    also};
}

// Without a buffer, a success whose JSON cannot be copied into the slot comes back as
// HVRCH_E_BUFFER.
Scenario flat_slot(const std::string& name, std::function<int()> call) {
    // The flat calls take no transport argument, so the fake has to be selected in the
    // preparation. Out of memory needs no entry in the list, as allowed accepts it for every
    // scenario.
    return Scenario{name,
                    account_with([] { hvdl_use_fake(); }),
                    [call](long n) { return attempt_slots(n, call); },
                    {{HVRCH_E_BUFFER, "output buffer too small"}}};
}

// Only the pointer is captured, so the folder has to outlive the scenario; string literals do.
HostCall list(const char* folder) {
    return [folder](char* o, int c) { return h()->list(fake(), kSettings.c_str(), folder, o, c); };
}
HostCall download(const std::string& link) {
    // Rendered once while the scenario is built, outside any armed stretch, and kept in the lambda
    // so that the pointer passed on stays valid during the call.
    std::string cfg = fa::config(link);
    return [cfg](char* o, int c) {
        return h()->download(fake(), kSettings.c_str(), cfg.c_str(), o, c);
    };
}
HostCall stream(const std::string& entry) {
    return [entry](char* o, int c) {
        return h()->stream_url(fake(), kSettings.c_str(), entry.c_str(), o, c);
    };
}
HostCall validate(const std::string& settings) {
    return [settings](char* o, int c) { return h()->validate(fake(), settings.c_str(), o, c); };
}

TEST(AllocFailure, OperationsSucceedOrFailCleanly) {
    const std::string entry = "{\"name\":\"a\",\"locator\":\"https://dl.example.org/f1\"}";
    expect_clean({
        op("validate", nullptr, validate(kSettings)),
        op("list root", nullptr, list("")),
        op("list downloader", nullptr, list("downloader")),
        // The listing is sized from the answer; escaped texts can outgrow that and make it grow.
        op(
            "list downloader outgrowing its size",
            [] {
                const std::string del(200, '\x7f');
                hvdl_fake_set("GET", fa::downloader_url(kKey).c_str(), 200,
                              ("{\"success\":true,\"value\":[{\"id\":\"d1\",\"downloadUrl\":\"" +
                               del + "\"}]}")
                                  .c_str());
            },
            list("downloader")),
        op("list seedbox", nullptr, list("seedbox")),
        op("list torrent", nullptr, list("st1")),
        op("stream", nullptr, stream(entry)),
        op("download magnet", nullptr, download(fa::kMagnet)),
        op("download hoster link", nullptr, download(fa::kHosterLink)),
        op("download torrent fallback", nullptr, download(fa::kTorrentLink)),
        flat_slot("flat validate into the slot",
                  [] { return hvdl_validate(kSettings.c_str(), nullptr, 0); }),
        flat_slot("flat list downloader into the slot",
                  [] { return hvdl_list(kSettings.c_str(), "downloader", nullptr, 0); }),
        // Small settings are read without the heap; these are too large for that.
        op("validate with large settings", nullptr,
           validate("{\"ClientId\":\"" + std::string(2000, 'c') + "\"," + kSettings.substr(1))),
        op(
            "flat list into a buffer", [] { hvdl_use_fake(); },
            [](char* o, int c) { return hvdl_list(kSettings.c_str(), "seedbox", o, c); }),
    });
}

// The reference run fails here, and op gets no further outcomes. A failed allocation may therefore
// end in the very same failure or in out of memory; a success would be reported as a fault.
TEST(AllocFailure, FailurePathsStayFailures) {
    const std::string marker = fa::settings("QX-NOPE-77");
    expect_clean({
        op("validate rejected key", nullptr, validate(marker)),
        op(
            "validate service error",
            [] { hvdl_fake_set("GET", fa::account_url(kKey).c_str(), 200, fa::kUnsupportedBody); },
            validate(kSettings)),
        op(
            "validate transport failure",
            [] { hvdl_fake_fail("GET", fa::account_url(kKey).c_str(), "connection reset"); },
            validate(kSettings)),
        op("validate wrong runtime", nullptr,
           validate("{\"RuntimeType\":\"OTHER\",\"APIKey\":\"abcd\"}")),
        op("validate without transport", nullptr,
           [](char* o, int c) { return h()->validate(nullptr, kSettings.c_str(), o, c); }),
        op(
            "list rate limited",
            [] {
                // Replaces the answer that the account script set for this URL, which works
                // because the extra step runs after the script.
                hvdl_fake_set("GET", fa::downloader_url(kKey).c_str(), 429,
                              "{\"error\":\"maxLink\"}");
            },
            list("downloader")),
        op(
            "list unknown torrent",
            [] {
                // A 200 answer marked as success but with an empty list, so the failure has to
                // come from the content and not from the status. The route is scripted for t1,
                // while the folder asked for is st1.
                hvdl_fake_set("GET", fa::torrent_url("t1", kKey).c_str(), 200,
                              "{\"success\":true,\"value\":[]}");
            },
            list("st1")),
        op("list unknown folder", nullptr, list("elsewhere")),
        op("stream entry without link", nullptr, stream("{\"name\":\"x\"}")),
        op(
            "download with writes off", [] { hvdl_allow_writes(0); }, download(fa::kMagnet)),
        op(
            "download magnet refused",
            [] { hvdl_fake_set("POST", fa::add_url(fa::kMagnet, kKey).c_str(), 404, ""); },
            download(fa::kMagnet)),
        op(
            "download fallback finds no torrent",
            [] { hvdl_fake_set("GET", fa::kTorrentLink, 200, "<html>gone</html>"); },
            download(fa::kTorrentLink)),
    });
}

// ---- Readers -------------------------------------------------------------------------------

std::string take(char** p) {
    std::string s = show(*p);
    free(*p);
    *p = nullptr;
    return s;
}

// Readers work on fixed texts and need no scripted state. With no further outcomes listed, only
// the reference outcome and out of memory are accepted.
Scenario reader(const std::string& name, std::function<Outcome(long)> attempt) {
    return Scenario{name, [] {}, attempt, {}};
}

Outcome envelope(long n, const char* body) {
    yyjson_doc* doc = nullptr;
    yyjson_val* data = nullptr;
    char msg[HVDL_MSG_SIZE];
    Outcome o;
    o.tally = armed(n, [&] {
        o.rc = hvdl_parse_envelope(Op(msg, sizeof msg), body, strlen(body), &doc, &data);
    });
    if (o.rc == HVRCH_OK) {
        char* text = yyjson_val_write(data, 0, nullptr);
        o.text = take(&text);
    } else {
        o.text = msg;
        if (doc != nullptr || data != nullptr) o.broken = "failure left a document";
    }
    yyjson_doc_free(doc);
    return o;
}

Outcome added(long n, const char* body) {
    char *payload = nullptr, *url = nullptr, *name = nullptr;
    long long size = 0;
    char msg[HVDL_MSG_SIZE];
    Outcome o;
    o.tally = armed(n, [&] {
        o.rc =
            hvdl_parse_added(Op(msg, sizeof msg), body, strlen(body), &payload, &url, &name, &size);
    });
    if (o.rc != HVRCH_OK && (payload != nullptr || url != nullptr || name != nullptr))
        o.broken = "failure handed out texts";
    o.text = take(&payload) + take(&url) + take(&name) + std::to_string(size);
    if (o.rc != HVRCH_OK) o.text = msg;
    return o;
}

Outcome entry_link(long n) {
    char* link = nullptr;
    char msg[HVDL_MSG_SIZE];
    Outcome o;
    o.tally = armed(n, [&] {
        o.rc = hvdl_entry_link(Op(msg, sizeof msg),
                               "{\"locator\":\"\",\"link\":\"https://x.example.org/l\"}", &link);
    });
    if (o.rc != HVRCH_OK && link != nullptr) o.broken = "failure handed out a link";
    o.text = o.rc == HVRCH_OK ? take(&link) : msg;
    return o;
}

Outcome dlcfg(long n) {
    hvdl_dlcfg c = {};
    char msg[HVDL_MSG_SIZE];
    Outcome o;
    o.tally = armed(n, [&] {
        o.rc = hvdl_dlcfg_parse(
            Op(msg, sizeof msg),
            "{\"Link\":\"https://x.example.org/l\",\"Season\":2,\"FullSeason\":true}", &c);
    });
    if (o.rc != HVRCH_OK && c.link != nullptr) o.broken = "failure kept the link";
    o.text = o.rc == HVRCH_OK ? show(c.link) : msg;
    hvdl_dlcfg_free(&c);
    return o;
}

Outcome settings(long n) {
    const char* s =
        "{\"APIKey\":\" k-one \",\"ClientSecret\":\"k-two\",\"CustomName\":\"me\",\"ID\":42}";
    hvdl_cfg c = {};
    char msg[HVDL_MSG_SIZE];
    Outcome o;
    o.tally = armed(n, [&] { o.rc = hvdl_cfg_parse(Op(msg, sizeof msg), s, &c); });
    if (o.rc != HVRCH_OK && (c.apikey != nullptr || c.id != nullptr))
        o.broken = "failure kept settings texts";
    o.text = o.rc == HVRCH_OK ? show(c.apikey) + show(c.id) : msg;
    hvdl_cfg_free(&c);
    return o;
}

TEST(AllocFailure, ReadersReleaseEverythingOnFailure) {
    const char* two =
        "{\"success\":true,\"value\":[{\"id\":\"a\",\"files\":[{\"downloadUrl\":\"u\",\"size\":1}]}"
        ",{\"id\":\"b\"}]}";
    expect_clean({
        reader("envelope", [](long n) { return envelope(n, fa::kAccountBody); }),
        reader("envelope service error", [](long n) { return envelope(n, fa::kUnsupportedBody); }),
        reader("add result object", [](long n) { return added(n, fa::kAddedBody); }),
        reader("add result array", [two](long n) { return added(n, two); }),
        reader("entry", entry_link),
        reader("download configuration", dlcfg),
        reader("settings", settings),
    });
}

// ---- The fake's controls ----------------------------------------------------------------------

const char kRoute[] = "https://fake.example.org/r?x=1";

// What a GET (or, with a body, a POST) of `url` through the fake answers, rendered; never armed.
// The fake notes that memory ran out for the request layer, which is bypassed here.
std::string fake_answer(const char* url, const char* post = nullptr) {
    char *body = nullptr, *err = nullptr;
    int64_t code = 0;
    int rc = post == nullptr
                 ? fake()->http_get(fake()->ctx, url, &body, &code, &err)
                 : fake()->http_post(fake()->ctx, url, post, "text/plain", &body, &code, &err);
    // Asked before anything else is looked at, because a noted shortage overrides the return code
    // and the texts.
    if (hvdl_nomem_take()) return "out of memory";
    std::string s = rc != 0 ? "fail " + show(err) : std::to_string(code) + show(body);
    free(body);
    free(err);
    return s;
}

// Scripting ran out of memory: the route answers out of memory or does not exist.
std::string scripting_broken(int rc, const std::string& answer) {
    // After a failed scripting the route may answer out of memory or 404. An answer such as
    // 200"old" is a fault, since the caller would go on with a route it tried to replace. After a
    // success nothing is checked here: exercise compares the text itself.
    if (rc == HVRCH_OK || answer == "out of memory" || answer.rfind("404", 0) == 0) return "";
    return "route after a failed scripting answers " + answer;
}

// The route is asked after the armed stretch, and the calls are counted after that, so the count
// can include this request. Status 201 with body new and a count of 1 reads 201"new"1.
Outcome scripting(long n, const std::function<int()>& call) {
    Outcome o;
    o.tally = armed(n, [&] { o.rc = call(); });
    std::string answer = fake_answer(kRoute);
    o.text = answer + std::to_string(hvdl_fake_calls("GET", kRoute));
    o.broken = scripting_broken(o.rc, answer);
    return o;
}

Outcome fake_request(long n, const char* method, const char* url, const char* body) {
    char *out = nullptr, *err = nullptr;
    int64_t code = 0;
    int rc = 0;
    Outcome o;
    o.tally = armed(n, [&] {
        rc = body == nullptr
                 ? fake()->http_get(fake()->ctx, url, &out, &code, &err)
                 : fake()->http_post(fake()->ctx, url, body, "text/plain", &out, &code, &err);
    });
    if (hvdl_nomem_take()) {
        o.rc = HVDL_E_NOMEM;
        o.text = "out of memory";
        return o;
    }
    // A nonzero return means that no HTTP answer came at all, so the status is only mapped when
    // the transport succeeded.
    o.rc = rc == 0 ? hvdl_map_status(code) : HVRCH_E_NETWORK;
    o.text = std::to_string(code) + show(out) + show(err) + hvdl_fake_last_body(url);
    // Buffers handed out by the transport go back through its own release function, as the request
    // layer's contract pairs them.
    fake()->free_buf(fake()->ctx, out);
    fake()->free_buf(fake()->ctx, err);
    return o;
}

// The inspection calls have no code: an exhausted copy reads as the empty text, which is
// reported here as HVRCH_E_BUFFER so that the harness can tell it from the true answer.
Outcome inspection(long n, const std::function<const char*()>& call) {
    const char* got = nullptr;
    Outcome o;
    o.tally = armed(n, [&] { got = call(); });
    // Copied after the armed stretch, so the test's own string cannot take the injected failure.
    o.text = got;
    o.rc = o.text.empty() ? HVRCH_E_BUFFER : HVRCH_OK;
    return o;
}

// Like reader, but with a preparation of its own and room for further accepted outcomes.
Scenario control(const std::string& name, std::function<void()> prepare,
                 std::function<Outcome(long)> attempt, std::vector<Also> also = {}) {
    return Scenario{name, prepare, attempt, also};
}

TEST(AllocFailure, FakeControlsKeepTheirPromises) {
    auto scripted = [] {
        hvdl_fake_set("GET", kRoute, 200, "old");
        hvdl_fake_set("POST", kRoute, 200, "posted");
        // One request is made in advance, so that the fake has a last URL to report and a call on
        // record for this route.
        fake_answer(kRoute);
    };
    // Fills the fake with 32 routes, numbered 0 to 31 and all different from kRoute, so that
    // setting kRoute adds one more instead of replacing one.
    auto many = [] {
        for (int i = 0; i < 32; i++)
            hvdl_fake_set("GET", ("https://fake.example.org/" + std::to_string(i)).c_str(), 200,
                          "");
    };
    const std::vector<Also> buffer = {{HVRCH_E_BUFFER, nullptr}};  // scripting_broken checks
    expect_clean({
        control(
            "set a new route", [] {},
            [](long n) {
                return scripting(n, [] { return hvdl_fake_set("GET", kRoute, 201, "new"); });
            },
            buffer),
        control(
            "set an existing route", scripted,
            [](long n) {
                return scripting(n, [] { return hvdl_fake_set("GET", kRoute, 202, "again"); });
            },
            buffer),
        control(
            "set the 33rd route", many,
            [](long n) {
                return scripting(n, [] { return hvdl_fake_set("GET", kRoute, 200, "grown"); });
            },
            buffer),
        control(
            "fail a route", scripted,
            [](long n) {
                return scripting(n, [] { return hvdl_fake_fail("GET", kRoute, "refused"); });
            },
            buffer),
        control("answer a scripted GET", scripted,
                [](long n) { return fake_request(n, "GET", kRoute, nullptr); }),
        control("answer a POST with a body", scripted,
                [](long n) { return fake_request(n, "POST", kRoute, "a=1"); }),
        control(
            "answer an unscripted URL", [] {},
            [](long n) {
                return fake_request(n, "GET", "https://fake.example.org/none", nullptr);
            }),
        control(
            "answer the rejected key", [] {},
            [](long n) {
                return fake_request(n, "GET", "https://fake.example.org/?apikey=QX-NOPE-77",
                                    nullptr);
            }),
        control(
            "last body",
            [scripted] {
                scripted();
                // A POST, so that there is a recorded body, a=1, for the inspection to return.
                fake_answer(kRoute, "a=1");
            },
            [](long n) { return inspection(n, [] { return hvdl_fake_last_body(kRoute); }); },
            {{HVRCH_E_BUFFER, ""}}),
        control("last URL", scripted,
                [](long n) { return inspection(n, [] { return hvdl_fake_last_url(); }); },
                {{HVRCH_E_BUFFER, ""}}),
    });
}

class Figures : public ::testing::Environment {
public:
    // Runs once after the last test, when the sums are complete.
    void TearDown() override {
        printf("alloc: %d scenarios, %ld injected allocation failures\n", g_totals.scenarios,
               g_totals.injected);
    }
};
// The variable exists only so that the registration happens during static initialisation, before
// the tests start. GoogleTest owns the object and deletes it.
const auto* const g_figures = ::testing::AddGlobalTestEnvironment(new Figures);

}  // namespace
