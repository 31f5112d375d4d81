#include "transfer/file_answer.h"

#include <algorithm>
#include <string>

#include "base/host.h"
#include "terminal/output.h"
#include "terminal/render.h"
#include "transfer/content_range.h"

namespace {

resume_record record_of_answer(CURL* h, int64_t total) {
    return answered_record(total, answer_header(h, "ETag"), answer_header(h, "Last-Modified"));
}

}  // namespace

// A header of the last answer (after redirects), or "".
std::string answer_header(CURL* h, const char* name) {
    curl_header* hdr = nullptr;
    if (curl_easy_header(h, name, 0, CURLH_HEADER, -1, &hdr) != CURLHE_OK || hdr == nullptr)
        return "";
    return hdr->value;
}

long answer_status(CURL* h) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// "3.0 MiB", or "the whole file" when the size is unknown: what a fresh start fetches.
std::string size_to_fetch(int64_t size) {
    return size >= 0 ? "all " + human_size(size) : "the whole file";
}

attempt_outcome failed(attempt_end end, int code, const std::string& message,
                       failure_reason why) {
    attempt_outcome o;
    o.end = end;
    o.exit_code = code;
    o.reason = why;
    o.message = message;
    return o;
}

void transfer::stop(attempt_end end, int code, failure_reason why, const std::string& message) {
    stopped = true;
    outcome.end = end;
    outcome.exit_code = code;
    outcome.reason = why;
    outcome.message = message;
}
void transfer::stop_for_disk(const std::string& path, int err) {
    stop(attempt_end::fatal, exit_host, failure_reason::none,
         "cannot write " + path + ": " + errno_text(err));
}

// Why a 206 does not continue the part ("" when it does): it must start where the part
// ends and run to the end of the same copy of the file, the one the record describes.
std::string transfer::not_the_rest(const content_range& cr, const resume_record& now) const {
    const resume_record& was = st.record;
    if (cr.first != st.part.size() || cr.last != cr.total - 1)
        return "the server sent another range than the rest of " + st.dest.part_label();
    if (cr.total != was.size)
        return "the file changed on the server since " + st.dest.part_label() +
               " began (its size is now " + std::to_string(cr.total) + " bytes, not " +
               std::to_string(was.size) + ")";
    if (now.validator() != was.validator())
        return "the file changed on the server since " + st.dest.part_label() + " began (" +
               (was.validator().empty() ? std::string("it now gives a validator it did not")
                : now.validator().empty()
                    ? std::string("it no longer gives its ETag or Last-Modified")
                    : !was.etag.empty() ? std::string("its ETag is another")
                                        : std::string("its Last-Modified is another")) +
               ")";
    // Bytes on standard output cannot be taken back, so only a validator lets them be
    // continued.
    if (st.part.is_stdout() && was.validator().empty())
        return "the server gives no ETag or Last-Modified to tell that the file is unchanged";
    return "";
}

void transfer::take_range() {
    content_range cr = parse_content_range(answer_header(h, "Content-Range"));
    if (resumed_from == 0) {
        stop(attempt_end::fatal, exit_file_server, failure_reason::unrequested_range,
             "the file server answered a request for the whole file with a part of it "
             "(HTTP 206, " +
                 (cr.first >= 0 ? "from byte " + std::to_string(cr.first) : "no range") +
                 ")");
        return;
    }
    std::string why = not_the_rest(cr, record_of_answer(h, cr.total));
    if (!why.empty()) {
        bool changed = why.rfind("the file changed", 0) == 0;
        stop(attempt_end::start_over, exit_file_server,
             changed ? failure_reason::changed_on_server : failure_reason::resume_refused,
             why);
        outcome.refetch_size = cr.total >= 0 ? cr.total : st.req.listed_size;
        return;
    }
    st.unchecked = st.record.validator().empty();
    total = cr.total;
    writing = true;
    note = "resuming " + st.dest.part_label() + " at " + human_size(st.part.size()) + " of " +
           human_size(total);
}

void transfer::take_whole() {
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Without a length the listing's size is all there is to stop at.
    total = length >= 0 ? static_cast<int64_t>(length) : st.req.listed_size;
    resume_record fresh = record_of_answer(h, total);
    if (st.part.size() > 0) {
        bool changed = fresh.validator() != st.record.validator();
        std::string why =
            changed ? "the file changed on the server since " + st.dest.part_label() + " began"
                    : "the server sent the whole file again, not the rest of " +
                          st.dest.part_label();
        // What went to standard output stays there: the loop around says so and fails.
        if (st.req.no_restart || st.part.is_stdout()) {
            stop(attempt_end::start_over, exit_file_server,
                 changed ? failure_reason::changed_on_server : failure_reason::resume_refused,
                 why);
            return;
        }
        note = why + ": starting over, fetching " + size_to_fetch(total) + " again";
        if (int err = st.part.empty()) {
            stop_for_disk(st.dest.part_label(), err);
            return;
        }
    }
    resumed_from = 0;
    st.record = fresh;
    st.unchecked = false;
    writing = true;
}

// What stands in the way of writing the body, checked before its first byte: a size other
// than the listing's, too little room for the rest. Then the record, so that a later run can
// resume what this one writes.
void transfer::check_before_writing() {
    if (st.req.listed_size >= 0 && total >= 0 && total != st.req.listed_size) {
        stop(attempt_end::fatal, exit_file_server, failure_reason::size_differs,
             "the server offers " + std::to_string(total) + " bytes, but the listing gives " +
                 std::to_string(st.req.listed_size) +
                 " for this file; list its folder again if it changed");
        return;
    }
    int64_t left = total - st.part.size(), free_bytes = st.part.free_space();
    if (total >= 0 && free_bytes >= 0 && left > free_bytes) {
        stop(attempt_end::fatal, exit_host, failure_reason::no_space,
             "not enough free space for " + st.dest.final_path() + ": it needs " +
                 human_size(left) + " (" + std::to_string(left) + " bytes) more, and " +
                 st.dest.dir + " has " + human_size(free_bytes) + " free");
        return;
    }
    if (resumed_from == 0 && !st.part.is_stdout())
        if (int err = save_record(st.dest, st.record)) stop_for_disk(st.dest.record_path(), err);
}

// Says the decision's note, once.
void transfer::show_note() {
    if (note.empty()) return;
    print_error(note);
    note.clear();
}

// Reads the answer's status line and headers, once, before its first byte is kept.
void transfer::decide() {
    decided = true;
    long status = answer_status(h);
    if (status == 206)
        take_range();
    else if (status == 200)
        take_whole();
    if (writing && !stopped) check_before_writing();
}

size_t transfer::take(const char* data, size_t n) {
    if (!decided) decide();
    if (stopped) return 0;
    if (!writing) return n;  // an error page, not the file
    // Never a byte past the file's end: what the server sends beyond it is not the file.
    size_t room = total < 0 ? n : static_cast<size_t>(std::max<int64_t>(0, total - st.part.size()));
    size_t wanted = std::min(n, room);
    // The bytes the disk took before it filled are in the part: the message counts them, as
    // the next run resumes after them.
    if (int err = st.part.append(data, wanted)) {
        stop_for_disk(st.dest.part_label(), err);
        return 0;
    }
    if (wanted < n) {
        stop(attempt_end::fatal, exit_file_server, failure_reason::too_long,
             "the file server sent more than the " + std::to_string(total) +
                 " bytes the file has; the bytes past its end were not written");
        outcome.part_spoilt = true;
        return 0;
    }
    return n;
}
