#include "curl_io.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host.h"
#include "render.h"
#include "terminal_text.h"

namespace {

// Buffers handed to the plug-in come from malloc: the record has no free_buf, so the plug-in
// releases them with free().
char* malloc_text(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// A one-line progress indicator on stderr: what the transfer is doing, the bytes so far and the
// time it has taken. It stays silent for quick exchanges and appears only once a transfer has
// run for a second, so ordinary listings never flicker. The line is kept shorter than the
// terminal, since a line that wrapped could not be erased from its last row.
class progress_line {
public:
    explicit progress_line(bool enabled) : enabled_(enabled) {}

    void update(curl_off_t down_total, curl_off_t down_now, curl_off_t up_total,
                curl_off_t up_now) {
        if (!enabled_) return;
        auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        bool sending = up_total > 0 && up_now < up_total;
        curl_off_t done = sending ? up_now : down_now;
        curl_off_t total = sending ? up_total : down_total;
        // The time comes first, so that a narrow terminal cuts the words, not the clock.
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
        std::string text = "hvdl: " + elapsed_clock(seconds) + " ";
        if (!sending && done == 0) {
            text += "waiting for the answer";
        } else {
            text += std::string(sending ? "sending " : "receiving ") + human_size(done);
            if (total > 0) text += " of " + human_size(total);
        }
        text = cut_to_width(text, terminal_columns(STDERR_FILENO) - 1);
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        shown_ = true;
    }

    ~progress_line() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

struct exchange {
    const curl_io_settings& cfg;
    std::string body;
    bool over_cap = false;
    progress_line progress;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<exchange*>(user);
    size_t n = size * count;
    if (x->body.size() + n > x->cfg.max_body) {
        x->over_cap = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    x->body.append(data, n);
    return n;
}

int on_progress(void* user, curl_off_t dt, curl_off_t dn, curl_off_t ut, curl_off_t un) {
    static_cast<exchange*>(user)->progress.update(dt, dn, ut, un);
    return 0;
}

std::string failure_text(CURLcode rc, const char* errbuf, const exchange& x) {
    if (x.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
        return "response body larger than " + std::to_string(x.cfg.max_body) + " bytes";
    return errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
}

struct curl_deleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void set_common_options(CURL* h, const curl_io_settings& cfg, const char* url, exchange& x,
                        char* errbuf, curl_slist* connect_to) {
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM: safe on any thread
    curl_easy_setopt(h, CURLOPT_USERAGENT, "hvdl-reference-host/1.0");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!cfg.cacert.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, cfg.cacert.c_str());
    if (connect_to != nullptr) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, cfg.max_redirects);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, cfg.timeout_ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     std::min(cfg.connect_timeout_ms, cfg.timeout_ms));
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cfg.max_body));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
}

// One exchange. `post_body` null means GET. Follows the transport contract: 0 with a body and a
// status when the server answered (whatever the status), non-zero with an error text otherwise.
int perform(const curl_io_settings& cfg, const char* url, const char* post_body,
            const char* content_type, char** out_body, int64_t* http_code, char** out_err) {
    std::unique_ptr<CURL, curl_deleter> h(curl_easy_init());
    if (!h) {
        *out_err = malloc_text("cannot create a libcurl handle");
        return -1;
    }
    exchange x{cfg, {}, false, progress_line(cfg.progress)};
    char errbuf[CURL_ERROR_SIZE] = "";
    std::unique_ptr<curl_slist, curl_deleter> connect_to;
    if (!cfg.connect_to.empty())
        connect_to.reset(curl_slist_append(nullptr, cfg.connect_to.c_str()));
    set_common_options(h.get(), cfg, url, x, errbuf, connect_to.get());

    std::unique_ptr<curl_slist, curl_deleter> headers;
    if (post_body != nullptr) {
        std::string type = std::string("Content-Type: ") + content_type;
        headers.reset(curl_slist_append(nullptr, type.c_str()));
        // The service answers at once; waiting for a 100 Continue would only add a round trip.
        curl_slist_append(headers.get(), "Expect:");
        curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, post_body);
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(std::strlen(post_body)));
        curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    }

    CURLcode rc = curl_easy_perform(h.get());
    if (rc != CURLE_OK) {
        *out_err = malloc_text(failure_text(rc, errbuf, x));
        return -1;
    }
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    *out_body = malloc_text(x.body);
    if (*out_body == nullptr) {
        *out_err = malloc_text("out of memory");
        return -1;
    }
    *http_code = status;
    return 0;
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
