// file_answer.h: one request for a file and its answer: whether it continues the part, starts
// it over or is refused, decided before the body's first byte, and the body written to the part.
#ifndef HVDL_FILE_ANSWER_H
#define HVDL_FILE_ANSWER_H

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "base/host.h"
#include "terminal/progress.h"
#include "transfer/content_range.h"
#include "transfer/destination.h"
#include "transfer/download_request.h"
#include "transfer/part_file.h"
#include "transfer/resume_record.h"

// A header of the last answer (after redirects), or "".
std::string answer_header(CURL* h, const char* name);

long answer_status(CURL* h);

// "3.0 MiB", or "the whole file" when the size is unknown: what a fresh start fetches.
std::string size_to_fetch(int64_t size);

// How one request for the file ended, for the loop around it: the part is whole; the part
// cannot be continued and must start over (or fail, when that is not allowed); a failure that
// leaves the part worth another try; or a failure no try mends.
enum class attempt_end { done, start_over, retryable, fatal };

struct attempt_outcome {
    attempt_end end = attempt_end::done;
    int exit_code = exit_ok;
    failure_reason reason = failure_reason::none;
    std::string message;       // what went wrong, or why the part must start over
    int64_t refetch_size = -1;  // start_over: the size of the file as the server now gives it
    bool part_spoilt = false;  // the part holds bytes that are not the file's: it goes
    std::string retry_after;   // retryable: the answer's Retry-After, "" when it gave none
};

// What a download keeps from one request to the next.
struct download_state {
    const download_request& req;
    const destination& dest;
    part_file& part;
    resume_record record;   // what the server said about the file the part holds
    bool unchecked = false;  // the part was continued with nothing to tell a changed file
    int64_t resumed_from = 0;  // bytes an earlier run left in the part that every request kept
};

attempt_outcome failed(attempt_end end, int code, const std::string& message,
                       failure_reason why = failure_reason::none);

// One request for the file, and what became of its answer.
struct transfer {
    CURL* h;
    download_state& st;
    int64_t resumed_from;  // bytes in the part when the request went out
    progress_line& progress;
    bool decided = false;
    // What the decision tells the user (resuming, starting over): noted in the body's callback
    // and said by show_note(), on the progress path or once libcurl returns.
    std::string note;
    bool writing = false;  // the answer's body is the file (200 or 206)
    int64_t total = -1;    // where writing stops: the file's expected size, -1 when unknown
    bool stopped = false;  // the callbacks ended the transfer: `outcome` says why
    attempt_outcome outcome;
    // No byte for this long ends the transfer (--timeout), timed here: libcurl's own low-speed
    // check sees a stall only once its rate, averaged over the last seconds, has fallen.
    long stall_ms = 0;
    curl_off_t received = 0;
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
    bool stalled = false;
    void stop(attempt_end end, int code, failure_reason why, const std::string& message);
    void stop_for_disk(const std::string& path, int err);
    // Why a 206 does not continue the part ("" when it does).
    std::string not_the_rest(const content_range& cr, const resume_record& now) const;
    void take_range();
    void take_whole();
    // What stands in the way of writing the body, checked before its first byte.
    void check_before_writing();
    // Says the decision's note, once.
    void show_note();
    // Reads the answer's status line and headers, once, before its first byte is kept.
    void decide();
    // The body's next bytes: returns how many were taken, fewer to end the transfer.
    size_t take(const char* data, size_t n);
};

#endif  // HVDL_FILE_ANSWER_H
