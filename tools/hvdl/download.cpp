#include "download.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "files.h"
#include "host.h"
#include "hvrch.h"
#include "interrupt.h"
#include "progress.h"
#include "render.h"
#include "terminal_text.h"

namespace {

// The most a file name may take on the common Linux file systems.
constexpr size_t name_max = 255;
// A resume record is a few short lines; anything longer is not one hvdl wrote.
constexpr size_t record_limit = 4096;
const char* const record_header = "hvdl resume record 1";

std::string errno_text(int err) { return std::strerror(err); }

// `s` cut to at most `n` bytes without splitting a UTF-8 character.
std::string cut_on_char(const std::string& s, size_t n) {
    if (s.size() <= n) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// Where the file goes: the finished file, the part being fetched, and the part's resume record
// beside it. The working names are the final name plus a suffix, the name cut first where it
// would not leave room for the suffix.
struct destination {
    std::string dir, name;

    std::string in_dir(const std::string& file) const {
        return dir.back() == '/' ? dir + file : dir + "/" + file;
    }
    std::string working(const char* suffix) const {
        return in_dir(cut_on_char(name, name_max - std::strlen(suffix)) + suffix);
    }
    std::string final_path() const { return in_dir(name); }
    std::string part_path() const { return working(".part"); }
    std::string record_path() const { return working(".part.resume"); }
};

bool is_folder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// -o names a file or an existing folder; without it the file goes to the current folder. The
// name the service gives is used only once made safe, and never as a path.
destination destination_for(const download_request& r) {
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

// What the server said about the file when this part began: its size and what tells that copy
// apart from a later one. Kept beside the part, not in it, so that the part holds exactly the
// bytes received (its size is where to resume) and becomes the finished file by a rename alone.
struct resume_record {
    int64_t size = -1;
    std::string etag;  // strong ETags only: If-Range cannot use a weak one
    std::string last_modified;

    // The If-Range value that lets the server send the rest only if the file is still this one.
    std::string validator() const { return !etag.empty() ? etag : last_modified; }
};

std::string record_text(const resume_record& r) {
    return std::string(record_header) + "\nsize " + std::to_string(r.size) + "\netag " + r.etag +
           "\nlast-modified " + r.last_modified + "\nend\n";
}

// A record written only in part (the disk filled, the machine stopped) lacks its last line and
// reads as none, which costs a fresh start and never a spliced file.
bool parse_record(const std::string& text, resume_record* out) {
    resume_record r;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) return false;
        std::string line = text.substr(at, eol - at);
        at = eol + 1;
        if (first) {
            if (line != record_header) return false;
            first = false;
        } else if (line == "end") {
            *out = r;
            return true;
        } else if (line.rfind("size ", 0) == 0) {
            r.size = std::strtoll(line.c_str() + 5, nullptr, 10);
        } else if (line.rfind("etag ", 0) == 0) {
            r.etag = line.substr(5);
        } else if (line.rfind("last-modified ", 0) == 0) {
            r.last_modified = line.substr(14);
        }
    }
    return false;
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

// Writes the record, flushed to disk; returns 0 or the errno.
int save_record(const std::string& path, const resume_record& r) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    std::string text = record_text(r);
    int err = write_all(fd, text.data(), text.size()) == text.size() && fsync(fd) == 0 ? 0 : errno;
    if (close(fd) != 0 && err == 0) err = errno;
    return err;
}

// What lies where a part's record goes. hvdl writes the record before the first byte of the
// part, so a torn record (the machine stopped while it was written) goes with an empty part.
enum class record_state {
    absent,
    torn,     // empty, or the start of one: hvdl's, written only in part
    whole,    // hvdl's, read into the record
    foreign,  // anything else: some other file of that name
};

record_state load_record(const std::string& path, resume_record* r) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? record_state::absent : record_state::foreign;
    int err = 0;
    struct stat st {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string text = regular ? read_fd_at_most(fd, record_limit, &err) : "";
    close(fd);
    if (!regular || err != 0 || text.size() > record_limit) return record_state::foreign;
    if (parse_record(text, r)) return record_state::whole;
    const std::string written = record_text(resume_record{});
    size_t n = std::min(text.size(), written.find('\n') + 1);
    return text.compare(0, n, written, 0, n) == 0 ? record_state::torn : record_state::foreign;
}

// The part, open for appending, locked against a second hvdl fetching the same file,
// and closed on every way out.
class part_file {
public:
    explicit part_file(const std::string& path) {
        // Appending: whatever the part holds stays, and every byte received goes after it.
        fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                   0600);
        if (fd_ < 0 && errno == ELOOP)
            throw host_error(exit_host, path + " is a symbolic link, which hvdl does not follow");
        if (fd_ < 0)
            throw host_error(exit_host, "cannot create " + path + ": " + errno_text(errno));
        struct stat st {};
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            close(fd_);
            throw host_error(exit_host, path + " is not a file of your own: not touching it");
        }
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            close(fd_);
            throw host_error(exit_host, "another hvdl is fetching into " + path);
        }
        size_ = st.st_size;
        mode_ = st.st_mode & 07777;
    }
    ~part_file() {
        if (fd_ >= 0) close(fd_);
    }
    part_file(const part_file&) = delete;
    part_file& operator=(const part_file&) = delete;

    int fd() const { return fd_; }
    int64_t size() const { return size_; }
    // Private until complete; called once the part is known to be hvdl's own.
    void make_private() {
        if (mode_ != 0600) fchmod(fd_, 0600);
    }
    void grew(int64_t n) { size_ += n; }
    // Empties the part for a fresh start; returns 0 or the errno.
    int empty() {
        if (ftruncate(fd_, 0) != 0) return errno;
        size_ = 0;
        return 0;
    }
    // Flushes what it holds to disk; returns 0 or the errno.
    int flush() { return fd_ < 0 || fsync(fd_) == 0 ? 0 : errno; }

private:
    int fd_ = -1;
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

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL"; TOTAL "*" is unknown (-1).
struct content_range {
    bool valid = false;
    int64_t first = -1, total = -1;
};

content_range parse_content_range(const std::string& v) {
    content_range r;
    if (v.rfind("bytes ", 0) != 0) return r;
    size_t slash = v.find('/');
    if (slash == std::string::npos) return r;
    std::string span = v.substr(6, slash - 6), total = v.substr(slash + 1);
    r.total = total == "*" ? -1 : std::strtoll(total.c_str(), nullptr, 10);
    r.first = span == "*" ? -1 : std::strtoll(span.c_str(), nullptr, 10);
    r.valid = true;
    return r;
}

resume_record record_of_answer(CURL* h, int64_t total) {
    resume_record r;
    r.size = total;
    std::string etag = answer_header(h, "ETag");
    if (etag.rfind("W/", 0) != 0) r.etag = etag;
    r.last_modified = answer_header(h, "Last-Modified");
    return r;
}

long answer_status(CURL* h) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Why the transfer stopped before libcurl says it ended, when it was our choice.
enum class stop_reason { none, restart, size_differs, disk, error, stalled };

// One request for the file, and what became of its answer.
struct transfer {
    CURL* h;
    part_file& part;
    const destination& dest;
    const download_request& req;
    resume_record record;  // what the server said about the file the part holds
    int64_t resumed_from;  // bytes in the part when the request went out
    progress_line& progress;
    bool decided = false;
    bool writing = false;  // the answer's body is the file (200 or 206)
    int64_t total = -1;    // the whole file's size, as the answer gives it
    stop_reason stop = stop_reason::none;
    int disk_errno = 0;
    std::string message;  // for stop_reason::error
    // No byte for this long ends the transfer (--timeout), timed here: libcurl's own low-speed
    // check sees a stall only once its rate, averaged over the last seconds, has fallen.
    long stall_ms = 0;
    curl_off_t received = 0;
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();

    // Reads the answer's status line and headers, once, before its first byte is kept.
    void decide() {
        decided = true;
        long status = answer_status(h);
        if (status == 206) {
            content_range cr = parse_content_range(answer_header(h, "Content-Range"));
            if (!cr.valid || cr.first != part.size()) {
                stop = stop_reason::restart;  // not the rest we asked for
                return;
            }
            total = cr.total >= 0 ? cr.total : record.size;
            writing = true;
            print_error("resuming " + dest.part_path() + " at " + human_size(part.size()) +
                        (total > 0 ? " of " + human_size(total) : ""));
        } else if (status == 200) {
            curl_off_t length = -1;
            curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            total = length;
            resume_record fresh = record_of_answer(h, total);
            if (part.size() > 0) {
                bool changed = fresh.validator() != record.validator();
                print_error(changed ? "the file changed on the server since " + dest.part_path() +
                                          " began: starting over"
                                    : "the server sent the whole file again, not the rest of " +
                                          dest.part_path() + ": starting over");
                if ((disk_errno = part.empty()) != 0) {
                    stop = stop_reason::disk;
                    return;
                }
            }
            resumed_from = 0;
            record = fresh;
            if ((disk_errno = save_record(dest.record_path(), record)) != 0) {
                stop = stop_reason::disk;
                return;
            }
            writing = true;
        }
        if (writing && req.listed_size >= 0 && total >= 0 && total != req.listed_size)
            stop = stop_reason::size_differs;
    }

    size_t take(const char* data, size_t n) {
        if (!decided) decide();
        if (stop != stop_reason::none) return 0;
        if (!writing) return n;  // an error page, not the file
        // The bytes the disk took before it filled are in the part: the message counts them, as
        // the next run resumes after them.
        size_t written = write_all(part.fd(), data, n);
        part.grew(static_cast<int64_t>(written));
        if (written == n) return n;
        disk_errno = errno;
        stop = stop_reason::disk;
        return 0;
    }
};

// libcurl is C: nothing may be thrown through it.
size_t on_file_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<transfer*>(user);
    try {
        return t->take(data, size * count);
    } catch (const std::exception& e) {
        t->stop = stop_reason::error;
        t->message = e.what();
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
        t->stop = stop_reason::stalled;
        return 1;
    }
    if (t->writing) t->progress.show("receiving", t->part.size(), t->total, t->resumed_from);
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
    if (rc == CURLE_PARTIAL_FILE)
        return "the file server closed the connection before the end of the file";
    return errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
}

// A 416 to the range after the part's end: the part is the whole file when its size is the one
// the answer gives (or, without one, the size recorded when it began).
bool holds_whole_file(CURL* h, const part_file& part, const resume_record& record) {
    content_range cr = parse_content_range(answer_header(h, "Content-Range"));
    int64_t total = cr.total >= 0 ? cr.total : record.size;
    return part.size() > 0 && part.size() == total;
}

// Renames the complete part to its final name: over an existing file only with --force.
void put_in_place(const destination& d, bool force) {
    const std::string part = d.part_path(), final_path = d.final_path();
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

// What a failure message says of the part: kept (flushed, and whether it can be resumed), or
// gone when it holds nothing.
std::string part_report(part_file& part, const destination& dest, const resume_record& record) {
    if (part.size() == 0) {
        unlink(dest.part_path().c_str());
        unlink(dest.record_path().c_str());
        return "nothing was kept";
    }
    part.flush();
    std::string what = "kept " + dest.part_path() + " (" + human_size(part.size()) +
                       (record.size > 0 ? " of " + human_size(record.size) : "") + ")";
    if (record.validator().empty())
        return what +
               ", but the server gives no ETag or Last-Modified to resume it by, so the next "
               "hvdl get starts it over";
    return what + "; run the same hvdl get again to resume";
}

// Sets `h` up for one request of the file: hvdl's rules, the callbacks into `t`, and a range
// from the part's end guarded by `if_range` when the part holds something.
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
    if (if_range != nullptr) {
        set(h, CURLOPT_RANGE, range.c_str());
        set(h, CURLOPT_HTTPHEADER, if_range);
    }
}

curl_slist* one_line_list(const std::string& line) {
    curl_slist* list = curl_slist_append(nullptr, line.c_str());
    if (list == nullptr) throw std::bad_alloc();
    return list;
}

enum class attempt { done, start_over };

// One request for the rest of the file (all of it for an empty part). Returns done when the
// part holds the whole file, start_over when the answer showed that the part cannot be
// continued; throws host_error for every failure, the part described.
attempt fetch_once(const curl_io_settings& s, const download_request& r, const destination& dest,
                   part_file& part, resume_record& record, int64_t* resumed_from) {
    std::unique_ptr<CURL, curl_deleter> h(curl_easy_init());
    if (!h) throw host_error(exit_host, "cannot create a libcurl handle");
    std::unique_ptr<curl_slist, curl_deleter> connect_to, if_range;
    if (!s.connect_to.empty()) connect_to.reset(one_line_list(s.connect_to));
    if (part.size() > 0) if_range.reset(one_line_list("If-Range: " + record.validator()));
    progress_line progress(s.progress);
    transfer t{h.get(), part, dest, r, record, part.size(), progress};
    t.stall_ms = s.timeout_ms;
    char errbuf[CURL_ERROR_SIZE] = "";
    prepare_request(h.get(), s, r, t, errbuf, connect_to.get(), if_range.get(),
                    std::to_string(part.size()) + "-");

    CURLcode rc = curl_easy_perform(h.get());
    if (rc == CURLE_OK && !t.decided) t.decide();  // an answer without a body
    progress.erase();
    record = t.record;
    *resumed_from = t.resumed_from;
    if (interrupt_signal() != 0) throw interruption(part_report(part, dest, record));
    if (t.stop == stop_reason::disk)
        throw host_error(exit_host, "cannot write " + dest.part_path() + ": " +
                                        errno_text(t.disk_errno) + "; " +
                                        part_report(part, dest, record));
    if (t.stop == stop_reason::error)
        throw host_error(exit_host, t.message + "; " + part_report(part, dest, record));
    if (t.stop == stop_reason::stalled)
        throw host_error(exit_for_result(HVRCH_E_NETWORK),
                         "the file server sent nothing for " + stall_shown(s.timeout_ms) +
                             " (see --timeout); " + part_report(part, dest, record));
    if (t.stop == stop_reason::size_differs)
        throw host_error(exit_file_server,
                         "the server offers " + std::to_string(t.total) +
                             " bytes, but the listing gives " + std::to_string(r.listed_size) +
                             " for this file; list its folder again if it changed; " +
                             part_report(part, dest, record));
    long status = answer_status(h.get());
    bool whole_416 = status == 416 && holds_whole_file(h.get(), part, record);
    if (t.stop == stop_reason::restart || (status == 416 && !whole_416)) return attempt::start_over;
    if (rc != CURLE_OK)
        throw host_error(
            exit_for_result(HVRCH_E_NETWORK),
            network_failure(s, h.get(), rc, errbuf) + "; " + part_report(part, dest, record));
    if (!whole_416 && !t.writing)
        throw host_error(exit_file_server, "the file server answered HTTP " +
                                               std::to_string(status) + "; " +
                                               part_report(part, dest, record));
    int64_t total = whole_416 ? part.size() : t.total;
    if (total >= 0 && part.size() != total)
        throw host_error(exit_for_result(HVRCH_E_NETWORK),
                         "the transfer ended after " + std::to_string(part.size()) + " of " +
                             std::to_string(total) + " bytes; " + part_report(part, dest, record));
    if (r.listed_size >= 0 && part.size() != r.listed_size)
        throw host_error(exit_file_server, "received " + std::to_string(part.size()) +
                                               " bytes, but the listing gives " +
                                               std::to_string(r.listed_size) + " for this file; " +
                                               part_report(part, dest, record));
    return attempt::done;
}

void start_over(part_file& part, const destination& dest) {
    if (int err = part.empty())
        throw host_error(exit_host, "cannot empty " + dest.part_path() + ": " + errno_text(err));
}

// The whole part, flushed, becomes the file; from then on it is the user's like any other,
// with the mode the umask gives.
void complete(part_file& part, const destination& dest, bool force) {
    if (int err = part.flush())
        throw host_error(exit_host, "cannot write " + dest.part_path() + ": " + errno_text(err));
    put_in_place(dest, force);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(part.fd(), 0666 & ~mask);
    unlink(dest.record_path().c_str());
    int dir = open(dest.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // the rename itself survives a crash
        close(dir);
    }
}

}  // namespace

download_result download_file(const curl_io_settings& s, const download_request& r) {
    const destination dest = destination_for(r);
    struct stat st {};
    if (!r.force && lstat(dest.final_path().c_str(), &st) == 0)
        throw usage_error(dest.final_path() + " already exists; pass --force to replace it");

    // A part or a record that hvdl did not write is some other file of that name (another item's
    // named so, another program's download): it stays as it is unless the user says otherwise.
    resume_record record;
    record_state found = load_record(dest.record_path(), &record);
    if (!r.force && found == record_state::foreign)
        throw usage_error(dest.record_path() + " is not a record hvdl wrote, so hvdl leaves it " +
                          "alone; move it away, or pass --force to fetch the file over it");
    part_file part(dest.part_path());
    if (!r.force && part.size() > 0 && found != record_state::whole)
        throw usage_error(dest.part_path() + " is not a download hvdl began (" +
                          dest.record_path() +
                          " does not describe it), so hvdl leaves it alone; move it away, or "
                          "pass --force to fetch the file over it");
    part.make_private();
    if (part.size() > 0 &&
        (found != record_state::whole || record.validator().empty() ||
         (r.listed_size >= 0 && record.size >= 0 && record.size != r.listed_size))) {
        // Without a record of what the part holds, its bytes could belong to another file.
        print_error(dest.part_path() + " cannot be resumed safely: starting over");
        start_over(part, dest);
    }
    int64_t resumed_from = 0;
    // A second request only when the first showed that the part must start over: a 416 for a
    // part of another size, or a range other than the one asked for.
    if (fetch_once(s, r, dest, part, record, &resumed_from) == attempt::start_over) {
        print_error("the server cannot send the rest of " + dest.part_path() + ": starting over");
        start_over(part, dest);
        if (fetch_once(s, r, dest, part, record, &resumed_from) == attempt::start_over)
            throw host_error(exit_file_server,
                             "the file server cannot send the file from its start either; " +
                                 part_report(part, dest, record));
    }
    complete(part, dest, r.force);
    return {dest.final_path(), part.size(), resumed_from};
}
