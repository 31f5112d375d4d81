#include "transfer/curl_io.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/host.h"
#include "base/interrupt.h"
#include "terminal/output.h"
#include "terminal/progress.h"
#include "terminal/terminal_text.h"
#include "transfer/retry.h"

namespace {

// The status of the last answer this thread's requests got, 0 for none.
thread_local long s_last_status = 0;
// Every HTTP 429 the transport has received, on any thread.
std::atomic<unsigned long> s_rate_limits{0};
// Whether this thread fetches beside the command's own (see curl_io_helper_thread).
thread_local bool s_helper_thread = false;

// The longest stretch a wait before a retry sleeps before it looks again for a signal that
// another thread took.
constexpr long retry_wait_slice_ms = 200;

// Buffers handed to the plug-in come from malloc: the record has no free_buf, so the plug-in
// releases them with free().
char* malloc_text(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

struct exchange {
    const curl_io_settings& cfg;
    CURL* handle;
    std::string body;
    bool over_cap = false;
    bool out_of_memory = false;
    progress_line progress;
    // The Location of the last answer that had one, and the URL that answer came from.
    std::string location;
    std::string location_base;
    bool body_begun = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<exchange*>(user);
    size_t n = size * count;
    x->body_begun = true;
    if (x->body.size() + n > x->cfg.max_body) {
        x->over_cap = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    // libcurl is C: an exception must not cross it, so a failed allocation stops the transfer.
    try {
        x->body.append(data, n);
    } catch (const std::bad_alloc&) {
        x->out_of_memory = true;
        return 0;
    }
    return n;
}

// Keeps each answer's Location, so that a refused redirect can be named: libcurl reports the
// target only when it could parse it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<exchange*>(user);
    size_t n = size * count;
    const char name[] = "location:";
    if (n < sizeof name - 1 || strncasecmp(data, name, sizeof name - 1) != 0) return n;
    try {
        std::string value(data + sizeof name - 1, n - (sizeof name - 1));
        size_t first = value.find_first_not_of(" \t");
        size_t last = value.find_last_not_of(" \t\r\n");
        x->location = first == std::string::npos ? "" : value.substr(first, last - first + 1);
        char* url = nullptr;
        x->location_base =
            curl_easy_getinfo(x->handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr
                ? url
                : "";
    } catch (const std::bad_alloc&) {
        x->out_of_memory = true;
        return 0;
    }
    return n;
}

int on_progress(void* user, curl_off_t dt, curl_off_t dn, curl_off_t ut, curl_off_t un) {
    // Ctrl-C and the like end the exchange (CURLE_ABORTED_BY_CALLBACK); the operation then
    // reports the interruption.
    if (interrupt_signal() != 0) return 1;
    progress_line& line = static_cast<exchange*>(user)->progress;
    bool sending = ut > 0 && un < ut;
    if (!sending && dn == 0)
        line.show("waiting for the answer", -1, 0);
    else
        line.show(sending ? "sending" : "receiving", sending ? un : dn, sending ? ut : dt);
    return 0;
}

struct curl_deleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A setting libcurl does not take would leave the exchange weaker than asked (no TLS check, no
// size cap), so it ends the exchange instead.
struct setup_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class T>
void set_option(CURL* h, CURLoption option, const char* name, T value) {
    CURLcode rc = curl_easy_setopt(h, option, value);
    if (rc != CURLE_OK)
        throw setup_failure(std::string("cannot set ") + name + ": " + curl_easy_strerror(rc));
}
#define HVDL_SET(h, option, value) set_option(h, option, #option, value)

curl_slist* append_line(curl_slist* list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) throw setup_failure("out of memory");
    return grown;
}

// A reference that starts with a scheme (RFC 3986: a letter, then letters, digits, "+", "-" and
// ".", then ":") is a whole URL; any other is relative.
bool has_scheme(const std::string& ref) {
    size_t colon = ref.find(':');
    return colon != std::string::npos && colon > 0 &&
           std::isalpha(static_cast<unsigned char>(ref[0])) &&
           ref.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == colon;
}

// The URL that a redirect's `location` names, seen from `base`: as it is when it has a scheme
// (which libcurl may not know, as with data:), else resolved against `base`.
std::string redirect_target(const char* base, const std::string& location) {
    if (has_scheme(location)) return location;
    std::unique_ptr<CURLU, curl_deleter> u(curl_url());
    char* resolved = nullptr;
    std::string out = location;
    if (u && base != nullptr && curl_url_set(u.get(), CURLUPART_URL, base, 0) == CURLUE_OK &&
        curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_URL, &resolved, 0) == CURLUE_OK)
        out = resolved;
    curl_free(resolved);
    return out;
}

std::string failure_text(CURL* h, CURLcode rc, const char* errbuf, const exchange& x) {
    if (x.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
        return "response body larger than " + std::to_string(x.cfg.max_body) + " bytes";
    if (x.out_of_memory) return "out of memory";
    if (rc == CURLE_ABORTED_BY_CALLBACK && interrupt_signal() != 0) return interruption().what();
    if (curl_io_header_too_long(rc, x.body_begun)) return curl_io_header_too_long_text();
    long redirects = 0;
    // The effective URL is the last one fetched, or already the refused one: libcurl moves it to
    // a target it can parse (http:, file:) but not to one it cannot (data:), so the target is
    // taken from the last answer's Location instead.
    if (rc == CURLE_UNSUPPORTED_PROTOCOL &&
        curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK && redirects > 0) {
        std::string target = curl_io_redirect_shown(x.cfg, x.location_base.c_str(), x.location);
        return "hvdl follows redirects only to https" +
               (target.empty() ? "" : " and refused one to " + target);
    }
    return errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
}

void set_common_options(CURL* h, const curl_io_settings& cfg, const char* url, exchange& x,
                        char* errbuf, curl_slist* connect_to) {
    curl_io_set_rules(h, cfg, connect_to);
    HVDL_SET(h, CURLOPT_URL, url);
    HVDL_SET(h, CURLOPT_ERRORBUFFER, errbuf);
    HVDL_SET(h, CURLOPT_TIMEOUT_MS, cfg.timeout_ms);
    HVDL_SET(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cfg.max_body));
    HVDL_SET(h, CURLOPT_WRITEFUNCTION, on_body);
    HVDL_SET(h, CURLOPT_WRITEDATA, &x);
    HVDL_SET(h, CURLOPT_HEADERFUNCTION, on_header);
    HVDL_SET(h, CURLOPT_HEADERDATA, &x);
    HVDL_SET(h, CURLOPT_NOPROGRESS, 0L);
    HVDL_SET(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    HVDL_SET(h, CURLOPT_XFERINFODATA, &x);
}

// What one try showed beyond its answer, for deciding whether to try again.
struct attempt_facts {
    CURLcode failure = CURLE_OK;
    bool sent = false;  // the request began to leave: a POST may then have reached the service
    std::string retry_after;  // the answer's Retry-After
};

// The value of the last answer's header `name`, or "".
std::string answer_header(CURL* h, const char* name) {
    curl_header* hdr = nullptr;
    if (curl_easy_header(h, name, 0, CURLH_HEADER, -1, &hdr) != CURLHE_OK || hdr == nullptr)
        return "";
    return hdr->value;
}

// One exchange. `post_body` null means GET. Follows the transport contract: 0 with a body and a
// status when the server answered (whatever the status), non-zero with an error text otherwise;
// `facts` receives what deciding on another try needs.
int exchange_once(const curl_io_settings& cfg, const char* url, const char* post_body,
                  const char* content_type, char** out_body, int64_t* http_code, char** out_err,
                  attempt_facts* facts) {
    std::unique_ptr<CURL, curl_deleter> h(curl_easy_init());
    if (!h) {
        *out_err = malloc_text("cannot create a libcurl handle");
        return -1;
    }
    exchange x{cfg, h.get(), {}, false, false, progress_line(cfg.progress && !s_helper_thread),
               {}, {}};
    char errbuf[CURL_ERROR_SIZE] = "";
    std::unique_ptr<curl_slist, curl_deleter> connect_to;
    if (!cfg.connect_to.empty()) connect_to.reset(append_line(nullptr, cfg.connect_to));
    set_common_options(h.get(), cfg, url, x, errbuf, connect_to.get());

    std::unique_ptr<curl_slist, curl_deleter> headers;
    if (post_body != nullptr) {
        headers.reset(append_line(nullptr, std::string("Content-Type: ") + content_type));
        // The service answers at once; waiting for a 100 Continue would only add a round trip.
        append_line(headers.get(), "Expect:");
        HVDL_SET(h.get(), CURLOPT_POST, 1L);
        HVDL_SET(h.get(), CURLOPT_POSTFIELDS, post_body);
        HVDL_SET(h.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                 static_cast<curl_off_t>(std::strlen(post_body)));
        HVDL_SET(h.get(), CURLOPT_HTTPHEADER, headers.get());
    }

    CURLcode rc = curl_easy_perform(h.get());
    curl_off_t sent_at = 0;
    facts->sent = curl_easy_getinfo(h.get(), CURLINFO_PRETRANSFER_TIME_T, &sent_at) != CURLE_OK ||
                  sent_at > 0;
    if (rc != CURLE_OK) {
        facts->failure = rc;
        *out_err = malloc_text(failure_text(h.get(), rc, errbuf, x));
        return -1;
    }
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status == 429) {
        ++s_rate_limits;
        facts->retry_after = answer_header(h.get(), "Retry-After");
    }
    *out_body = malloc_text(x.body);
    if (*out_body == nullptr) {
        *out_err = malloc_text("out of memory");
        return -1;
    }
    *http_code = status;
    if (post_body == nullptr && cfg.keep_binary != nullptr && !s_helper_thread &&
        x.body.find('\0') != std::string::npos)
        *cfg.keep_binary = {url, std::move(x.body)};
    return 0;
}

// "GET https://host/path": the request as a retry's announcement names it, without the query,
// which holds the key and the link being added.
std::string request_shown(const curl_io_settings& cfg, const char* url, bool post) {
    std::string bare(url);
    bare = bare.substr(0, bare.find_first_of("?#"));
    return std::string(post ? "POST " : "GET ") +
           (cfg.redact != nullptr ? cfg.redact(bare.c_str()) : bare);
}

// How long to wait before retry `k`, or -1 when the try stands. A 429 is the service turning
// the request away unread, so any request may be sent again; a network failure that may pass
// is tried again for a GET, but for a POST only when none of it left, since a request that
// reached the service could add a link twice.
long wait_before_retry(const curl_io_settings& cfg, const char* url, bool post, int rc,
                       const int64_t* http_code, const attempt_facts& facts, char** out_err,
                       int k) {
    if (rc == 0 && *http_code == 429) {
        std::time_t now = std::time(nullptr);
        long ms = retry_delay_ms(k, facts.retry_after, now);
        if (ms < 0)
            print_error(request_shown(cfg, url, post) + " answered HTTP 429 and asks to wait " +
                        std::to_string(retry_after_seconds(facts.retry_after, now)) +
                        " s before the next try, longer than the " +
                        std::to_string(retry_longest_wait_ms / 1000) +
                        " s hvdl waits: not tried again");
        return ms;
    }
    if (rc == 0 || !retry_transient(facts.failure)) return -1;
    if (post && facts.sent) {
        // The plug-in shows the start of this text: the reason comes right after libcurl's.
        std::string text = std::string(*out_err != nullptr ? *out_err : "network failure") +
                           " (not tried again: the service may have received the request)";
        std::free(*out_err);
        *out_err = malloc_text(text);
        return -1;
    }
    return retry_backoff_ms(k);
}

// What the try that is given up on said: the answer's status, or the failure.
std::string try_outcome(int rc, const int64_t* http_code, char* const* out_err) {
    if (rc == 0) return "answered HTTP " + std::to_string(*http_code);
    return std::string("failed: ") + (*out_err != nullptr ? *out_err : "network failure");
}

// Waits `ms` before a retry; returns the signal that ended the wait early, else 0. A signal
// meant for the process reaches one thread only, so a thread that waits beside others also
// ends its wait once another thread has noted one.
int wait_unless_interrupted(long ms) {
    for (long left = ms; left > 0; left -= retry_wait_slice_ms) {
        if (int sig = retry_wait(std::min(left, retry_wait_slice_ms))) return sig;
        if (int sig = interrupt_signal()) return sig;
    }
    return 0;
}

// Tries the exchange, then again after a wait while the policy allows, announcing each wait on
// standard error.
int exchange_with_retries(const curl_io_settings& cfg, const char* url, const char* post_body,
                          const char* content_type, char** out_body, int64_t* http_code,
                          char** out_err) {
    // Each try's leftovers are freed before the next, so none may be the caller's.
    *out_body = *out_err = nullptr;
    for (int k = 1;; ++k) {
        if (interrupt_signal() != 0) {
            *out_err = malloc_text(interruption().what());
            return -1;
        }
        attempt_facts facts;
        int rc =
            exchange_once(cfg, url, post_body, content_type, out_body, http_code, out_err, &facts);
        s_last_status = rc == 0 ? static_cast<long>(*http_code) : 0;
        if (k > cfg.retries) return rc;
        bool post = post_body != nullptr;
        long ms = wait_before_retry(cfg, url, post, rc, http_code, facts, out_err, k);
        if (ms < 0) return rc;
        print_error(request_shown(cfg, url, post) + " " + try_outcome(rc, http_code, out_err) +
                    "; trying again in " + std::to_string(ms / 1000) + " s (retry " +
                    std::to_string(k) + " of " + std::to_string(cfg.retries) + ", see --retry)");
        std::free(*out_body);
        std::free(*out_err);
        *out_body = *out_err = nullptr;
        if (int sig = wait_unless_interrupted(ms)) {
            interrupt_note(sig);
            *out_err = malloc_text(interruption().what());
            return -1;
        }
    }
}

// The plug-in calls this from C: nothing may be thrown back into it.
int perform(const curl_io_settings& cfg, const char* url, const char* post_body,
            const char* content_type, char** out_body, int64_t* http_code, char** out_err) {
    try {
        return exchange_with_retries(cfg, url, post_body, content_type, out_body, http_code,
                                     out_err);
    } catch (const std::bad_alloc&) {
        *out_err = malloc_text("out of memory");
    } catch (const std::exception& e) {
        *out_err = malloc_text(e.what());
    }
    return -1;
}

int io_get(void* ctx, const char* url, char** out_body, int64_t* http_code, char** out_err) {
    return perform(*static_cast<const curl_io_settings*>(ctx), url, nullptr, nullptr, out_body,
                   http_code, out_err);
}

int io_post(void* ctx, const char* url, const char* body, const char* content_type, char** out_body,
            int64_t* http_code, char** out_err) {
    return perform(*static_cast<const curl_io_settings*>(ctx), url, body, content_type, out_body,
                   http_code, out_err);
}

}  // namespace

void curl_io_set_rules(CURL* h, const curl_io_settings& cfg, curl_slist* connect_to) {
    HVDL_SET(h, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM: safe on any thread
    HVDL_SET(h, CURLOPT_USERAGENT, "hvdl-reference-host/1.0");
    // The plug-in's own requests are https. A link the user adds may be plain http (it carries
    // no key), but no answer may lead anywhere except https: a redirect that keeps the query
    // would otherwise send the key in clear text.
    HVDL_SET(h, CURLOPT_PROTOCOLS_STR, "https,http");
    HVDL_SET(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    HVDL_SET(h, CURLOPT_SSL_VERIFYPEER, 1L);
    HVDL_SET(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!cfg.cacert.empty()) HVDL_SET(h, CURLOPT_CAINFO, cfg.cacert.c_str());
    if (connect_to != nullptr) HVDL_SET(h, CURLOPT_CONNECT_TO, connect_to);
    HVDL_SET(h, CURLOPT_FOLLOWLOCATION, 1L);
    HVDL_SET(h, CURLOPT_MAXREDIRS, cfg.max_redirects);
    HVDL_SET(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(cfg.connect_timeout_ms, cfg.timeout_ms));
}

// Redacted, since the key may ride in the query, and cut short, since a data: URL may carry a
// whole file and the plug-in keeps only the start of a transport's message.
std::string curl_io_redirect_shown(const curl_io_settings& s, const char* base,
                                   const std::string& location) {
    if (s.redact == nullptr || location.empty()) return "";
    return cut_to_width(s.redact(redirect_target(base, location).c_str()), 100);
}

long curl_io_last_status() { return s_last_status; }

unsigned long curl_io_rate_limits() { return s_rate_limits; }

void curl_io_helper_thread() { s_helper_thread = true; }

bool curl_io_header_too_long(CURLcode rc, bool body_begun) {
#if LIBCURL_VERSION_NUM >= 0x080600
    // Later libcurl has a code of its own for it.
    if (rc == CURLE_TOO_LARGE) return true;
#endif
    return rc == CURLE_OUT_OF_MEMORY && !body_begun;
}

std::string curl_io_header_too_long_text() {
    return "the server sent a header line longer than " +
           std::to_string(curl_io_header_line_limit) + " bytes";
}

void curl_io_startup() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw host_error(exit_host, "cannot initialise libcurl");
}

halvex_io curl_io(const curl_io_settings* s) {
    halvex_io io{};
    io.ctx = const_cast<curl_io_settings*>(s);
    io.http_get = io_get;
    io.http_post = io_post;
    io.free_buf = nullptr;
    return io;
}
