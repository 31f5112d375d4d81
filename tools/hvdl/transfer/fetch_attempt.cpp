#include "transfer/fetch_attempt.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "base/host.h"
#include "base/interrupt.h"
#include "hvrch.h"
#include "terminal/progress.h"
#include "terminal/render.h"
#include "transfer/content_range.h"
#include "transfer/retry.h"

namespace {

struct curl_deleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl is C: nothing may be thrown through it.
size_t on_file_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<transfer*>(user);
    try {
        return t->take(data, size * count);
    } catch (const std::exception& e) {
        t->stop(attempt_end::fatal, exit_host, failure_reason::none, e.what());
        return 0;
    }
}

// libcurl calls it at least once a second, even when nothing comes, so a stall is seen within
// a second of --timeout.
int on_file_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<transfer*>(user);
    // Ctrl-C and the like: libcurl ends the transfer (CURLE_ABORTED_BY_CALLBACK), and the part
    // is flushed and kept.
    if (interrupt_signal() != 0) return 1;
    auto now = std::chrono::steady_clock::now();
    if (dlnow != t->received) {
        t->received = dlnow;
        t->last_byte = now;
    } else if (now - t->last_byte >= std::chrono::milliseconds(t->stall_ms)) {
        t->stalled = true;
        return 1;
    }
    if (!t->writing) return 0;
    try {
        t->show_note();
        t->progress.show("receiving", t->st.part.size(), t->total, t->resumed_from);
    } catch (const std::exception& e) {
        t->stop(attempt_end::fatal, exit_host, failure_reason::none, e.what());
        return 1;
    }
    return 0;
}

template <class T>
void set(CURL* h, CURLoption option, T value) {
    if (curl_easy_setopt(h, option, value) != CURLE_OK)
        throw host_error(exit_host, "libcurl refused a setting hvdl needs");
}

// "30 s", "0.5 s": --timeout as the user gave it.
std::string stall_shown(long ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        text += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
    }
    return text + " s";
}

// The Location of the answer whose redirect libcurl refused. That answer is not the last
// request libcurl counts (the refused one is), so the latest request that has one gives it.
std::string refused_location(CURL* h, long redirects) {
    for (long request = redirects; request >= 0; --request) {
        curl_header* hdr = nullptr;
        if (curl_easy_header(h, "Location", 0, CURLH_HEADER, request, &hdr) == CURLHE_OK &&
            hdr != nullptr)
            return hdr->value;
    }
    return "";
}

// What libcurl's failure means for the user, with the redirect rule spelt out and the target it
// refused named, as the plug-in's requests name it.
std::string network_failure(const curl_io_settings& s, CURL* h, CURLcode rc, const char* errbuf) {
    long redirects = 0;
    char* base = nullptr;
    if (rc == CURLE_UNSUPPORTED_PROTOCOL &&
        curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK && redirects > 0) {
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &base);
        std::string target = curl_io_redirect_shown(s, base, refused_location(h, redirects));
        return "the file server redirected " +
               (target.empty() ? "away from https" : "to " + target) +
               ", and hvdl follows redirects only to https, so that nothing is sent unencrypted";
    }
    return errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
}

// Sets `h` up for one request of the file: hvdl's rules, the callbacks into `t`, and a range
// `range` ("" for the whole file), guarded by `if_range` when the record has a validator.
void prepare_request(CURL* h, const curl_io_settings& s, const download_request& r, transfer& t,
                     char* errbuf, curl_slist* connect_to, curl_slist* if_range,
                     const std::string& range) {
    try {
        curl_io_set_rules(h, s, connect_to);
    } catch (const std::exception& e) {
        throw host_error(exit_host, e.what());
    }
    set(h, CURLOPT_URL, r.url.c_str());
    set(h, CURLOPT_ERRORBUFFER, errbuf);
    set(h, CURLOPT_WRITEFUNCTION, on_file_body);
    set(h, CURLOPT_WRITEDATA, &t);
    set(h, CURLOPT_NOPROGRESS, 0L);
    set(h, CURLOPT_XFERINFOFUNCTION, on_file_progress);
    set(h, CURLOPT_XFERINFODATA, &t);
    if (!range.empty()) set(h, CURLOPT_RANGE, range.c_str());
    if (if_range != nullptr) set(h, CURLOPT_HTTPHEADER, if_range);
}

curl_slist* one_line_list(const std::string& line) {
    curl_slist* list = curl_slist_append(nullptr, line.c_str());
    if (list == nullptr) throw std::bad_alloc();
    return list;
}

// A 416 to the range after the part's end completes the part only when the part holds exactly
// the size recorded when it began and the answer gives that same size.
bool completes_part(CURL* h, const download_state& st) {
    content_range cr = parse_content_range(answer_header(h, "Content-Range"));
    return st.part.size() > 0 && st.part.size() == st.record.size && cr.total == st.record.size;
}

// An HTTP status that says the server is busy or briefly unwell, rather than that the file is
// not to be had: a request timed out, too many requests, an error or an overloaded gateway.
bool passes_with_time(long status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

// "the file server closed the connection after 1.5 MiB of 3.0 MiB": a body that ended before
// `total` bytes (-1: unknown).
std::string cut_short(const download_state& st, int64_t total) {
    return "the file server closed the connection after " + human_size(st.part.size()) +
           (total >= 0 ? " of " + human_size(total) : "");
}

}  // namespace

// One request for the rest of the file (all of it for an empty part), from the part as it
// stands, and how it ended. Throws only when the request cannot be made at all.
attempt_outcome fetch_attempt(const curl_io_settings& s, download_state& st) {
    std::unique_ptr<CURL, curl_deleter> h(curl_easy_init());
    if (!h) throw host_error(exit_host, "cannot create a libcurl handle");
    std::unique_ptr<curl_slist, curl_deleter> connect_to, if_range;
    if (!s.connect_to.empty()) connect_to.reset(one_line_list(s.connect_to));
    if (st.part.size() > 0 && !st.record.validator().empty())
        if_range.reset(one_line_list("If-Range: " + st.record.validator()));
    progress_line progress(s.progress);
    transfer t{h.get(), st, st.part.size(), progress};
    t.stall_ms = s.timeout_ms;
    char errbuf[CURL_ERROR_SIZE] = "";
    prepare_request(h.get(), s, st.req, t, errbuf, connect_to.get(), if_range.get(),
                    t.resumed_from > 0 ? std::to_string(t.resumed_from) + "-" : "");

    CURLcode rc = curl_easy_perform(h.get());
    if (rc == CURLE_OK && !t.decided) t.decide();  // an answer without a body
    progress.erase();
    t.show_note();
    // A later try that found the bytes of this run in the part kept no more of the earlier run's.
    st.resumed_from = std::min(st.resumed_from, t.resumed_from);
    if (interrupt_signal() != 0) {
        host_error stop = interruption();
        return failed(attempt_end::fatal, stop.exit_code, stop.what());
    }
    if (t.stopped) return t.outcome;
    if (t.stalled)
        return failed(attempt_end::retryable, exit_for_result(HVRCH_E_NETWORK),
                      "the file server sent nothing for " + stall_shown(s.timeout_ms) +
                          " (see --timeout)");
    long status = answer_status(h.get());
    if (status == 416 && t.resumed_from > 0) {
        if (completes_part(h.get(), st)) return {};
        attempt_outcome o = failed(
            attempt_end::start_over, exit_file_server,
            "the server has no bytes past the end of " + st.dest.part_label() +
                ", which does not hold the file it began as",
            failure_reason::changed_on_server);
        o.refetch_size = parse_content_range(answer_header(h.get(), "Content-Range")).total;
        return o;
    }
    if (curl_io_header_too_long(rc, t.decided))
        return failed(attempt_end::fatal, exit_file_server, curl_io_header_too_long_text(),
                      failure_reason::header_too_long);
    if (t.writing &&
        (rc == CURLE_PARTIAL_FILE || (rc == CURLE_OK && t.total >= 0 && st.part.size() != t.total)))
        return failed(attempt_end::retryable, exit_for_result(HVRCH_E_NETWORK),
                      cut_short(st, t.total));
    if (rc != CURLE_OK)
        return failed(retry_transient(rc) ? attempt_end::retryable : attempt_end::fatal,
                      exit_for_result(HVRCH_E_NETWORK), network_failure(s, h.get(), rc, errbuf));
    if (!t.writing) {
        attempt_outcome o =
            failed(passes_with_time(status) ? attempt_end::retryable : attempt_end::fatal,
                   exit_file_server, "the file server answered HTTP " + std::to_string(status));
        o.retry_after = answer_header(h.get(), "Retry-After");
        return o;
    }
    if (st.req.listed_size >= 0 && st.part.size() != st.req.listed_size)
        return failed(attempt_end::fatal, exit_file_server,
                      "received " + std::to_string(st.part.size()) +
                          " bytes, but the listing gives " + std::to_string(st.req.listed_size) +
                          " for this file",
                      failure_reason::size_differs);
    return {};
}
