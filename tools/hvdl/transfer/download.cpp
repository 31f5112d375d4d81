#include "transfer/download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "base/host.h"
#include "base/interrupt.h"
#include "terminal/output.h"
#include "terminal/render.h"
#include "transfer/destination.h"
#include "transfer/fetch_attempt.h"
#include "transfer/file_answer.h"
#include "transfer/finished_file.h"
#include "transfer/part_file.h"
#include "transfer/resume_record.h"
#include "transfer/retry.h"

namespace {

// What a failure message says of the part: kept (flushed, and whether it can be resumed), or
// gone when it holds nothing or nothing to trust.
std::string part_report(download_state& st, bool spoilt) {
    part_file& part = st.part;
    if (part.is_stdout())
        return part.size() == 0 ? "nothing was written"
                                : std::to_string(part.size()) +
                                      " bytes were written to standard output";
    if (part.size() == 0 || spoilt) {
        unlink(st.dest.part_path().c_str());
        unlink(st.dest.record_path().c_str());
        return "nothing was kept";
    }
    part.flush();
    std::string what = "kept " + st.dest.part_path() + " (" + human_size(part.size()) +
                       (st.record.size > 0 ? " of " + human_size(st.record.size) : "") + ")";
    if (st.record.validator().empty())
        return what +
               "; the server gives no ETag or Last-Modified, so the next hvdl get resumes it "
               "only if the file's size is unchanged";
    return what + "; run the same hvdl get again to resume";
}

[[noreturn]] void fail_with(download_state& st, const attempt_outcome& o) {
    throw host_error(o.exit_code, o.message + "; " + part_report(st, o.part_spoilt), o.reason);
}

// Empties the part for a fresh start, having said why and what is fetched again; --no-restart
// and standard output, which cannot take back what it was given, fail instead.
void start_over(download_state& st, const attempt_outcome& o) {
    if (st.req.no_restart)
        fail_with(st, failed(attempt_end::fatal, o.exit_code,
                             o.message + "; --no-restart keeps hvdl from starting over", o.reason));
    if (st.part.size() > 0 && st.part.is_stdout())
        fail_with(st, failed(attempt_end::fatal, o.exit_code,
                             o.message + ", and what went to standard output cannot be taken back",
                             o.reason));
    print_error(o.message + ": starting over, fetching " + size_to_fetch(o.refetch_size) +
                " again");
    if (int err = st.part.empty())
        throw host_error(exit_host, "cannot empty " + st.dest.part_path() + ": " + errno_text(err));
    st.record = resume_record{};
    st.unchecked = false;
}

// How long to wait before retry `k` after `o`, or -1 when it is not tried again, the reason
// then added to `o`'s message. Bytes on standard output are continued only where a validator
// tells that the rest is of the same file, so without one the part cannot be continued at all.
long wait_before_retry(const download_state& st, attempt_outcome& o, int k) {
    if (st.part.is_stdout() && st.part.size() > 0 && st.record.validator().empty()) {
        o.message +=
            "; not tried again: the server gives no ETag or Last-Modified to tell that the rest "
            "would be of the same file, and what went to standard output cannot be taken back";
        return -1;
    }
    std::time_t now = std::time(nullptr);
    long ms = retry_delay_ms(k, o.retry_after, now);
    if (ms < 0)
        o.message +=
            " and asks to wait " + std::to_string(retry_after_seconds(o.retry_after, now)) +
            " s before the next try, longer than the " +
            std::to_string(retry_longest_wait_ms / 1000) + " s hvdl waits: not tried again";
    return ms;
}

// Runs the attempts of one download, each from the part as it stands: one fresh start when an
// answer showed that the part cannot be continued, and up to --retry more after a failure that
// may pass, each after its wait. Ctrl-C during a wait ends the download there.
void fetch(const curl_io_settings& s, download_state& st) {
    bool started_over = false;
    for (int k = 1;;) {
        attempt_outcome o = fetch_attempt(s, st);
        if (o.end == attempt_end::done) return;
        if (o.end == attempt_end::start_over && !started_over) {
            start_over(st, o);
            started_over = true;
            continue;
        }
        if (o.end != attempt_end::retryable) fail_with(st, o);
        if (k > s.retries) {
            if (s.retries > 0)
                o.message += " (after " + std::to_string(s.retries) +
                             (s.retries == 1 ? " retry" : " retries") + ", see --retry)";
            fail_with(st, o);
        }
        long ms = wait_before_retry(st, o, k);
        if (ms < 0) fail_with(st, o);
        print_error(o.message + "; trying again in " + std::to_string(ms / 1000) + " s (retry " +
                    std::to_string(k) + " of " + std::to_string(s.retries) + ", see --retry)");
        int sig = interrupt_signal() != 0 ? interrupt_signal() : retry_wait(ms);
        if (sig != 0) {
            interrupt_note(sig);
            host_error stop = interruption();
            fail_with(st, failed(attempt_end::fatal, stop.exit_code, stop.what()));
        }
        ++k;
    }
}

// Makes the part ready to fetch into: refused when hvdl did not begin it (unless --force), and
// emptied when what its record says does not vouch for its bytes.
void check_part(download_state& st, record_state found) {
    const destination& dest = st.dest;
    part_file& part = st.part;
    if (!st.req.force && found == record_state::foreign)
        throw usage_error(dest.record_path() + " is not a record hvdl wrote, so hvdl leaves it " +
                          "alone; move it away, or pass --force to fetch the file over it");
    if (!st.req.force && part.size() > 0 && found != record_state::whole)
        throw usage_error(dest.part_path() + " is not a download hvdl began (" +
                          dest.record_path() +
                          " does not describe it), so hvdl leaves it alone; move it away, or "
                          "pass --force to fetch the file over it");
    part.make_private();
    if (part.size() > 0 &&
        (found != record_state::whole || st.record.size < 0 ||
         (st.req.listed_size >= 0 && st.record.size != st.req.listed_size))) {
        print_error(dest.part_path() + " cannot be resumed safely: starting over");
        if (int err = part.empty())
            throw host_error(exit_host, "cannot empty " + dest.part_path() + ": " + errno_text(err));
    }
}

download_result download_to_stdout(const curl_io_settings& s, const download_request& r,
                                   const destination& dest) {
    part_file out{standard_output_tag{}};
    download_state st{r, dest, out, {}};
    fetch(s, st);
    return {"", out.size(), 0};
}

}  // namespace

download_result download_file(const curl_io_settings& s, const download_request& r) {
    const destination dest = destination_for(r);
    if (dest.to_stdout) return download_to_stdout(s, r, dest);
    refuse_unless_file_or_absent(dest.final_path(), "");
    struct stat st {};
    bool exists = lstat(dest.final_path().c_str(), &st) == 0;
    if (!r.force && exists && r.keep_complete && r.listed_size >= 0 && st.st_size == r.listed_size)
        return {dest.final_path(), r.listed_size, r.listed_size, true};
    if (!r.force && exists)
        throw usage_error(dest.final_path() + " already exists; pass --force to replace it");
    remove_stale_records(dest);

    // A part or a record that hvdl did not write is some other file of that name (another item's
    // named so, another program's download): it stays as it is unless the user says otherwise.
    unchecked_facts facts;
    resume_record record;
    record_state found = load_record(dest.record_path(), &record, facts);
    part_file part(dest.part_path(), facts);
    facts.say(dest);
    download_state state{r, dest, part, record};
    check_part(state, found);
    state.resumed_from = part.size();
    fetch(s, state);
    complete(state);
    if (state.unchecked)
        print_error(dest.final_path() +
                    " is complete, but the server gives no ETag or Last-Modified, so the resumed "
                    "bytes could not be checked against a change on the server");
    return {dest.final_path(), part.size(), state.resumed_from};
}
