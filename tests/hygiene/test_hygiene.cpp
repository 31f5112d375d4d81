// The API key must never reach the host: not in the output buffer, not in the error slot, not
// percent-encoded, and not as a long stretch of it left over where a message was cut.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_account.h"
#include "hvdl_io.h"

namespace {

namespace fa = fake_account;

struct Key {
    const char* shape;
    std::string text;
};

// 320 bytes drawn from letters, digits, "+", "/" and space by a fixed generator.
std::string long_key() {
    const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789+/ ";
    std::string k;
    unsigned x = 12345;
    for (int i = 0; i < 320; i++) {
        x = x * 1103515245u + 12345u;
        k += alphabet[(x >> 16) % (sizeof alphabet - 1)];
    }
    return k;
}

const std::vector<Key>& keys() {
    static const std::vector<Key> k = {
        {"letters and digits", "Ab3dE6gH9jK2mN5p"},
        {"plus, solidus and space", "aB+cD/eF gH+iJ/kL"},
        {"four bytes", "k3Y9"},
        {"long", long_key()},
        {"the fake's rejected key", "QX-NOPE-77"},
    };
    return k;
}

// The shortest stretch of a key that counts as showing it.
constexpr size_t kStretch = 16;

// Names the form of `key` that `text` shows, or returns "".
std::string shown(const std::string& text, const std::string& key) {
    const std::string raw = key, encoded = fa::encode(key);
    if (text.find(raw) != std::string::npos) return "the key";
    if (text.find(encoded) != std::string::npos) return "the encoded key";
    const std::pair<const char*, const std::string*> forms[] = {{"key", &raw},
                                                                {"encoded key", &encoded}};
    for (const auto& form : forms)
        for (size_t i = 0; i + kStretch <= form.second->size(); i++)
            if (text.find(form.second->substr(i, kStretch)) != std::string::npos)
                return std::string("part of the ") + form.first;
    return "";
}

// What the checks found, reported once per test.
std::vector<std::string> g_leaks;

void report_leaks() {
    std::string shown_list;
    for (size_t i = 0; i < g_leaks.size() && i < 30; i++) shown_list += "\n  " + g_leaks[i];
    EXPECT_TRUE(g_leaks.empty()) << g_leaks.size() << " leak(s):" << shown_list;
    g_leaks.clear();
}

// One call the host can make; returns its code and leaves its answer in `out`.
using Call = std::function<int(const std::string& settings, char* out, int cap)>;

const halvex_io* fake() { return hvdl_io_fake(); }
const hvrch_handler* h() { return hvrch_get(); }

Call list(const char* folder) {
    return [folder](const std::string& s, char* o, int c) {
        return h()->list(fake(), s.c_str(), folder, o, c);
    };
}
Call download(const std::string& link) {
    return [link](const std::string& s, char* o, int c) {
        return h()->download(fake(), s.c_str(), fa::config(link).c_str(), o, c);
    };
}
Call validate() {
    return
        [](const std::string& s, char* o, int c) { return h()->validate(fake(), s.c_str(), o, c); };
}

// Runs `call` for `key` and reports where the key shows.
void expect_hidden(const Call& call, const std::string& key, const std::string& what) {
    char out[8192];
    int rc = call(fa::settings(key), out, sizeof out);
    if (rc == HVRCH_OK) g_leaks.push_back(what + ": did not fail");
    std::string in_out = shown(out, key), in_error = shown(hvdl_last_error(), key);
    if (!in_out.empty() || !in_error.empty())
        g_leaks.push_back(what + ": " + (in_out.empty() ? in_error : in_out) + " shows in " +
                          (in_out.empty() ? "the error slot" : "the output buffer"));
}

// One request of the account and the call that reaches it.
struct Request {
    const char* name;
    const char* method;
    std::function<std::string(const std::string& key)> url;
    Call call;
};

const std::vector<Request>& requests() {
    static const std::vector<Request> r = {
        {"account/infos", "GET", fa::account_url, validate()},
        {"downloader/list", "GET", fa::downloader_url, list("downloader")},
        {"seedbox/list", "GET", fa::seedbox_url, list("seedbox")},
        {"seedbox/list of a torrent", "GET",
         [](const std::string& k) { return fa::torrent_url("t1", k); }, list("st1")},
        {"downloader/add of a magnet", "POST",
         [](const std::string& k) { return fa::add_url(fa::kMagnet, k); }, download(fa::kMagnet)},
        {"downloader/add of a link", "POST",
         [](const std::string& k) { return fa::add_url(fa::kHosterLink, k); },
         download(fa::kHosterLink)},
        {"fetch of a refused link", "GET",
         [](const std::string&) { return std::string(fa::kTorrentLink); },
         download(fa::kTorrentLink)},
        {"seedbox/add", "POST", fa::upload_url, download(fa::kTorrentLink)},
    };
    return r;
}

// Ways a request can fail, each scripted on the request's route. Several echo the key back, as
// services and transports do.
struct Failure {
    const char* name;
    std::function<void(const char* method, const std::string& url, const std::string& key)> script;
};

std::string echoing_error(const std::string& key) {
    return "{\"success\":false,\"error\":\"badToken\",\"error_description\":" +
           fa::quoted("the key " + key + " is not valid") + "}";
}

const std::vector<Failure>& failures() {
    static const std::vector<Failure> f = {
        {"transport failure naming the URL",
         [](const char* m, const std::string& u, const std::string&) {
             hvdl_fake_fail(m, u.c_str(), ("could not connect to " + u).c_str());
         }},
        {"transport failure naming the key",
         [](const char* m, const std::string& u, const std::string& k) {
             hvdl_fake_fail(m, u.c_str(), ("credential " + k + " refused").c_str());
         }},
        {"401 echoing the key",
         [](const char* m, const std::string& u, const std::string& k) {
             hvdl_fake_set(m, u.c_str(), 401, echoing_error(k).c_str());
         }},
        {"429 echoing the key",
         [](const char* m, const std::string& u, const std::string& k) {
             hvdl_fake_set(m, u.c_str(), 429, echoing_error(k).c_str());
         }},
        {"503 echoing the key",
         [](const char* m, const std::string& u, const std::string& k) {
             hvdl_fake_set(m, u.c_str(), 503, echoing_error(k).c_str());
         }},
        {"200 with a refusal echoing the key",
         [](const char* m, const std::string& u, const std::string& k) {
             hvdl_fake_set(m, u.c_str(), 200, echoing_error(k).c_str());
         }},
        {"200 with a page that is not JSON",
         [](const char* m, const std::string& u, const std::string& k) {
             hvdl_fake_set(m, u.c_str(), 200, ("<html>key " + k + "</html>").c_str());
         }},
        {"no route",
         [](const char* m, const std::string& u, const std::string&) {
             hvdl_fake_fail(m, u.c_str(), "gone");
             hvdl_fake_set(m, u.c_str(), 404, "");
         }},
    };
    return f;
}

TEST(SecretHygiene, EveryServiceFailureHidesTheKey) {
    hvdl_allow_writes(1);
    for (const Key& key : keys())
        for (const Request& r : requests())
            for (const Failure& f : failures()) {
                hvdl_fake_reset();
                fa::script_account(key.text);
                f.script(r.method, r.url(key.text), key.text);
                expect_hidden(r.call, key.text,
                              std::string(r.name) + ", " + f.name + ", key " + key.shape);
            }
    report_leaks();
}

TEST(SecretHygiene, FailuresBeforeAnyRequestHideTheKey) {
    struct Case {
        const char* name;
        Call call;
    };
    const std::string entry_without_link = "{\"name\":\"x\"}";
    const std::vector<Case> cases = {
        {"no transport", [](const std::string& s, char* o,
                            int c) { return h()->validate(nullptr, s.c_str(), o, c); }},
        {"request URL over 8 KiB",
         download(std::string("https://hoster.example.org/") + std::string(2900, '!'))},
        {"entry without a link",
         [entry_without_link](const std::string& s, char* o, int c) {
             return h()->stream_url(fake(), s.c_str(), entry_without_link.c_str(), o, c);
         }},
        {"unknown folder", list("elsewhere")},
        {"configuration without a link",
         [](const std::string& s, char* o, int c) {
             return h()->download(fake(), s.c_str(), "{}", o, c);
         }},
        {"settings of another handler",
         [](const std::string& s, char* o, int c) {
             std::string other = "{\"RuntimeType\":\"OTHER\"," + s.substr(1);
             return h()->validate(fake(), other.c_str(), o, c);
         }},
    };
    hvdl_allow_writes(1);
    for (const Key& key : keys())
        for (const Case& c : cases) {
            hvdl_fake_reset();
            fa::script_account(key.text);
            expect_hidden(c.call, key.text, std::string(c.name) + ", key " + key.shape);
        }
    hvdl_allow_writes(0);
    expect_hidden(download(fa::kMagnet), keys()[1].text, "writes switched off");
    report_leaks();
}

TEST(SecretHygiene, RedactHidesTheKeyInEveryUrlShape) {
    const std::string k = "aB+cD/eF gH";
    const std::string e = fa::encode(k);
    struct Case {
        std::string url;
        const char* why;
    };
    const Case cases[] = {
        {"https://debrid-link.com/api/v2/account/infos?apikey=" + e, "only parameter"},
        {"https://debrid-link.com/api/v2/downloader/list?page=0&apikey=" + e + "&perPage=50",
         "between parameters"},
        {"https://user:" + e + "@debrid-link.com/api/v2/x?apikey=" + e, "key as password too"},
        {"https://a@b:" + e + "@debrid-link.com/?apikey=" + e, "two at signs"},
        {"https://debrid-link.com/x?APIKEY=" + e, "upper-case name"},
        {"https://debrid-link.com/x?ApiKey=" + e + "#frag", "mixed case, then a fragment"},
        {"https://debrid-link.com/x?apikey=" + e + "&apikey=" + e, "twice"},
        {"https://debrid-link.com/x?apikey=" + k, "raw key, unencoded"},
        {"debrid-link.com/x?apikey=" + e, "no scheme"},
        {"https://debrid-link.com/p&apikey=" + e + "/rest", "after an ampersand in the path"},
        {"https://debrid-link.com/x#a?apikey=" + e, "inside the fragment"},
        {"https://debrid-link.com/" + std::string(2040, 'p') + "?apikey=" + e, "cut at 2047"},
        {"https://debrid-link.com/" + std::string(2020, 'p') + "?apikey=" + e,
         "cut inside the mask"},
    };
    for (const Case& c : cases) {
        std::string red = hvdl_redact(c.url.c_str());
        EXPECT_EQ(shown(red, k), "") << c.why << ": " << red.substr(0, 120);
        EXPECT_LE(red.size(), 2047u) << c.why;
    }
}

}  // namespace
