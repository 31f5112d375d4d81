#include "transfer/download.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/host.h"
#include "base/interrupt.h"
#include "files/files.h"
#include "hvrch.h"
#include "terminal/output.h"
#include "terminal/progress.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"
#include "transfer/content_range.h"
#include "transfer/resume_record.h"
#include "transfer/retry.h"

namespace {

// The most a file name may take on the common Linux file systems.
constexpr size_t name_max = 255;
// A record is written under a temporary name ".NAME.part.resume-<16 hex digits>.tmp", then
// renamed into place.
const char* const record_temp_infix = ".part.resume-";
constexpr size_t record_temp_digits = 16;

std::string errno_text(int err) { return std::strerror(err); }

// `s` cut to at most `n` bytes without splitting a UTF-8 character.
std::string cut_on_char(const std::string& s, size_t n) {
    if (s.size() <= n) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// Where the file goes: the finished file, the part being fetched, and the part's resume record
// beside it. The working names are the final name plus a suffix, the name cut first where it
// would not leave room for the suffix. Standard output (-o -) has none of them.
struct destination {
    std::string dir, name;
    bool to_stdout = false;

    std::string in_dir(const std::string& file) const {
        return dir.back() == '/' ? dir + file : dir + "/" + file;
    }
    std::string working(const char* suffix) const {
        return in_dir(cut_on_char(name, name_max - std::strlen(suffix)) + suffix);
    }
    std::string final_path() const { return in_dir(name); }
    std::string part_path() const { return working(".part"); }
    std::string record_path() const { return working(".part.resume"); }
    // How messages call where the bytes go.
    std::string part_label() const { return to_stdout ? "standard output" : part_path(); }
    // A fresh temporary name for the record: the dot hides it, the random digits keep two
    // writers apart.
    std::string record_temp_path() const {
        unsigned char bytes[record_temp_digits / 2] = {};
        if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
            unsigned pid = static_cast<unsigned>(getpid());
            std::memcpy(bytes, &pid, sizeof pid);
        }
        static const char digits[] = "0123456789abcdef";
        std::string tag;
        for (unsigned char b : bytes) tag += {digits[b >> 4], digits[b & 15]};
        const size_t extra = 1 + std::strlen(record_temp_infix) + record_temp_digits + 4;
        return in_dir("." + cut_on_char(name, name_max - extra) + record_temp_infix + tag + ".tmp");
    }
};

// The names record_temp_path() gives, whatever the file.
bool is_record_temporary(const std::string& name) {
    const size_t tail = std::strlen(record_temp_infix) + record_temp_digits + 4;
    if (name.size() <= tail + 1 || name[0] != '.') return false;
    const size_t at = name.size() - tail;
    return name.compare(at, std::strlen(record_temp_infix), record_temp_infix) == 0 &&
           hex_run(name, at + std::strlen(record_temp_infix), record_temp_digits) &&
           name.compare(name.size() - 4, 4, ".tmp") == 0;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// -o names a file, an existing folder or standard output; without it the file goes to the
// current folder. The name the service gives is used only once made safe, and never as a path.
destination destination_for(const download_request& r) {
    if (r.output == "-") {
        if (isatty(STDOUT_FILENO) == 1)
            throw usage_error(
                "-o - writes the file to standard output, which is a terminal here; redirect "
                "it to a file or a pipe, or give -o a file name",
                failure_reason::stdout_is_terminal);
        return {"", "", true};
    }
    std::string safe = safe_file_name(r.name, r.id, name_max);
    if (r.output.empty()) return {".", safe};
    if (is_folder(r.output)) return {r.output, safe};
    size_t slash = r.output.rfind('/');
    if (slash == std::string::npos) return {".", r.output};
    std::string dir = slash == 0 ? "/" : r.output.substr(0, slash);
    std::string name = r.output.substr(slash + 1);
    if (name.empty() || !is_folder(dir))
        throw usage_error("-o " + r.output + ": no such folder (-o takes a file or a folder)");
    return {dir, name};
}

// Writes the `n` bytes, or as many as the disk takes: returns how many went out, errno telling
// why when that is fewer.
size_t write_all(int fd, const char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    return done;
}

// What the file systems under the part could not be asked, said once before the transfer.
struct unchecked_facts {
    bool owners = false;  // the file system shows one owner for every file
    bool locks = false;   // it holds no locks, so a second get at once is not seen

    void say(const destination& d) const {
        if (!owners && !locks) return;
        std::string what = owners && locks ? "cannot tell who owns a file or hold a lock"
                           : owners        ? "cannot tell who owns a file"
                                           : "cannot hold a lock";
        print_error("the file system of " + d.dir + " " + what + ", so hvdl did not check " +
                    (owners ? "that " + d.part_path() + " is yours" : "") +
                    (owners && locks ? ", nor " : "") +
                    (locks ? "that no other hvdl get is fetching the same file" : ""));
    }
};

[[noreturn]] void refuse(const std::string& path, const file_refusal& why) {
    throw host_error(exit_host,
                     path + " " + why.what +
                         ": hvdl uses only a regular file of your own with no other name, so it "
                         "changed nothing; move it away and run the same hvdl get again",
                     why.reason);
}

// Refuses what stands at `path` unless it is absent or a regular file of the user's own with one
// name; looked at before it is opened, so that a device or a FIFO is never opened at all.
void refuse_unless_absent_or_own(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    file_refusal why = refuse_unless_own_file(st, false);
    if (why.reason != failure_reason::none) refuse(path, why);
}

// `path` opened with `flags` without following a symbolic link or waiting on a FIFO, and checked
// once open (it may have been swapped since it was looked at). -1 when it is absent and `flags`
// do not create it; refuses everything but a regular file of the user's own with one name.
int open_own_file(const std::string& path, int flags, unchecked_facts& facts) {
    refuse_unless_absent_or_own(path);
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT && (flags & O_CREAT) == 0) return -1;
    if (fd < 0 && errno == ELOOP)
        refuse(path, {failure_reason::not_regular_file, "is a symbolic link"});
    if (fd < 0 && (errno == ENXIO || errno == EISDIR))
        refuse(path, {failure_reason::not_regular_file,
                      errno == EISDIR ? "is a folder" : "is a FIFO or a socket"});
    if (fd < 0) throw host_error(exit_host, "cannot open " + path + ": " + errno_text(errno));
    bool owners = file_system_tells_owners(fd);
    facts.owners = facts.owners || !owners;
    struct stat st {};
    file_refusal why = fstat(fd, &st) == 0
                           ? refuse_unless_own_file(st, owners)
                           : file_refusal{failure_reason::not_regular_file, "cannot be examined"};
    if (why.reason != failure_reason::none) {
        close(fd);
        refuse(path, why);
    }
    // Back to blocking writes: a regular file never waits, and a full disk must say so.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Writes the record under a temporary name (locked, so that a later run leaves it alone while
// it is written), flushes it and renames it into place; returns 0 or the errno.
int save_record(const destination& d, const resume_record& r) {
    const std::string tmp = d.record_temp_path();
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    flock(fd, LOCK_EX | LOCK_NB);
    std::string text = record_text(r);
    int err = write_all(fd, text.data(), text.size()) == text.size() && fsync(fd) == 0 ? 0 : errno;
    if (err == 0 && rename(tmp.c_str(), d.record_path().c_str()) != 0) err = errno;
    if (err != 0) unlink(tmp.c_str());
    close(fd);
    return err;
}

record_state load_record(const std::string& path, resume_record* r, unchecked_facts& facts) {
    int fd = open_own_file(path, O_RDONLY, facts);
    if (fd < 0) return record_state::absent;
    int err = 0;
    std::string text = read_fd_at_most(fd, resume_record_limit, &err);
    close(fd);
    if (err != 0) return record_state::foreign;
    return read_record(text, r);
}

struct standard_output_tag {};

// Where the bytes go: the part, open for appending, locked against a second hvdl fetching the
// same file and closed on every way out; or standard output, which keeps what was written to it.
class part_file {
public:
    part_file(const std::string& path, unchecked_facts& facts)
        : fd_(open_own_file(path, O_WRONLY | O_APPEND | O_CREAT, facts)) {
        lock(path, facts);
        struct stat st {};
        fstat(fd_, &st);
        size_ = st.st_size;
        mode_ = st.st_mode & 07777;
    }
    explicit part_file(standard_output_tag) : fd_(STDOUT_FILENO), owned_(false) {}
    ~part_file() {
        if (owned_ && fd_ >= 0) close(fd_);
    }
    part_file(const part_file&) = delete;
    part_file& operator=(const part_file&) = delete;

    int fd() const { return fd_; }
    int64_t size() const { return size_; }
    bool is_stdout() const { return !owned_; }
    // Private until complete; called once the part is known to be hvdl's own.
    void make_private() {
        if (owned_ && mode_ != 0600) fchmod(fd_, 0600);
    }
    void grew(int64_t n) { size_ += n; }
    // Empties the part for a fresh start; returns 0 or the errno. What went to standard output
    // cannot be taken back.
    int empty() {
        if (!owned_) return size_ == 0 ? 0 : ESPIPE;
        if (ftruncate(fd_, 0) != 0) return errno;
        size_ = 0;
        return 0;
    }
    // Flushes what it holds to disk; returns 0 or the errno.
    int flush() { return !owned_ || fsync(fd_) == 0 ? 0 : errno; }
    // The free bytes of the part's file system, or -1 when it does not say.
    int64_t free_space() const {
        struct statvfs vfs {};
        if (!owned_ || fstatvfs(fd_, &vfs) != 0) return -1;
        return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    }

private:
    // A second get of the same file is refused at once rather than queued: it would only fetch
    // what the first one is fetching. The part must still be the file at `path` once locked: a
    // get that just finished renamed it to the final name, and it is no part any more.
    void lock(const std::string& path, unchecked_facts& facts) {
        const std::string held = "another hvdl get is fetching into " + path +
                                 " right now; let it finish, then run this one again if needed";
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                close(fd_);
                throw host_error(exit_host, held, failure_reason::locked);
            }
            facts.locks = true;
        }
        struct stat mine {}, named {};
        if (fstat(fd_, &mine) != 0 || lstat(path.c_str(), &named) != 0 ||
            mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
            close(fd_);
            throw host_error(exit_host, held, failure_reason::locked);
        }
    }

    int fd_ = -1;
    bool owned_ = true;
    int64_t size_ = 0;
    mode_t mode_ = 0;
};

struct curl_deleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A header of the last answer (after redirects), or "".
std::string answer_header(CURL* h, const char* name) {
    curl_header* hdr = nullptr;
    if (curl_easy_header(h, name, 0, CURLH_HEADER, -1, &hdr) != CURLHE_OK || hdr == nullptr)
        return "";
    return hdr->value;
}

resume_record record_of_answer(CURL* h, int64_t total) {
    return answered_record(total, answer_header(h, "ETag"), answer_header(h, "Last-Modified"));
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

    void stop(attempt_end end, int code, failure_reason why, const std::string& message) {
        stopped = true;
        outcome.end = end;
        outcome.exit_code = code;
        outcome.reason = why;
        outcome.message = message;
    }
    void stop_for_disk(const std::string& path, int err) {
        stop(attempt_end::fatal, exit_host, failure_reason::none,
             "cannot write " + path + ": " + errno_text(err));
    }

    // Why a 206 does not continue the part ("" when it does): it must start where the part
    // ends and run to the end of the same copy of the file, the one the record describes.
    std::string not_the_rest(const content_range& cr, const resume_record& now) const {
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

    void take_range() {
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

    void take_whole() {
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
    void check_before_writing() {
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
    void show_note() {
        if (note.empty()) return;
        print_error(note);
        note.clear();
    }

    // Reads the answer's status line and headers, once, before its first byte is kept.
    void decide() {
        decided = true;
        long status = answer_status(h);
        if (status == 206)
            take_range();
        else if (status == 200)
            take_whole();
        if (writing && !stopped) check_before_writing();
    }

    size_t take(const char* data, size_t n) {
        if (!decided) decide();
        if (stopped) return 0;
        if (!writing) return n;  // an error page, not the file
        // Never a byte past the file's end: what the server sends beyond it is not the file.
        size_t room = total < 0 ? n : static_cast<size_t>(std::max<int64_t>(0, total - st.part.size()));
        size_t wanted = std::min(n, room);
        // The bytes the disk took before it filled are in the part: the message counts them, as
        // the next run resumes after them.
        size_t written = write_all(st.part.fd(), data, wanted);
        st.part.grew(static_cast<int64_t>(written));
        if (written < wanted) {
            stop_for_disk(st.dest.part_label(), errno);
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

attempt_outcome failed(attempt_end end, int code, const std::string& message,
                       failure_reason why = failure_reason::none) {
    attempt_outcome o;
    o.end = end;
    o.exit_code = code;
    o.reason = why;
    o.message = message;
    return o;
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

// Refuses a target that is not a regular file: --force replaces a file, never a FIFO, a device,
// a folder or a symbolic link (which would point the rename at whatever it names).
void refuse_unless_file_or_absent(const std::string& path, const std::string& after) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    throw host_error(exit_host,
                     path + " is " + file_kind(st) +
                         ": get writes and replaces only regular files, so it changed nothing" +
                         after,
                     failure_reason::not_regular_file);
}

// Renames the complete part to its final name: over an existing file only with --force.
void put_in_place(const destination& d, bool force) {
    const std::string part = d.part_path(), final_path = d.final_path();
    refuse_unless_file_or_absent(final_path, " (the file is complete in " + part + ")");
    int rc =
        force ? rename(part.c_str(), final_path.c_str())
              : renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && !force && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without RENAME_NOREPLACE: link() refuses an existing name as well.
        rc = link(part.c_str(), final_path.c_str());
        if (rc == 0) unlink(part.c_str());
    }
    if (rc != 0 && errno == EEXIST)
        throw usage_error(final_path + " appeared while the file was fetched; the file is " +
                          "complete in " + part + ": pass --force to replace " + final_path);
    if (rc != 0)
        throw host_error(exit_host, "cannot rename " + part + " to " + final_path + ": " +
                                        errno_text(errno) + " (the file is complete in " + part +
                                        ")");
}

// The whole part, flushed, becomes the file; from then on it is the user's like any other,
// with the mode the umask gives.
void complete(download_state& st) {
    if (st.part.is_stdout()) return;
    const destination& dest = st.dest;
    if (int err = st.part.flush())
        throw host_error(exit_host, "cannot write " + dest.part_path() + ": " + errno_text(err));
    put_in_place(dest, st.req.force);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(st.part.fd(), 0666 & ~mask);
    unlink(dest.record_path().c_str());
    int dir = open(dest.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // the rename itself survives a crash
        close(dir);
    }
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

void remove_stale_records(const destination& dest) {
    int dir = open(dest.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    remove_stale_temporaries(dir, is_record_temporary);
    close(dir);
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
