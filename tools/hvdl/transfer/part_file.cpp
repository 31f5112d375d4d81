#include "transfer/part_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/host.h"
#include "files/files.h"
#include "terminal/output.h"

namespace {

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

}  // namespace

std::string errno_text(int err) { return std::strerror(err); }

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

void unchecked_facts::say(const destination& d) const {
    if (!owners && !locks) return;
    std::string what = owners && locks ? "cannot tell who owns a file or hold a lock"
                       : owners        ? "cannot tell who owns a file"
                                       : "cannot hold a lock";
    print_error("the file system of " + d.dir + " " + what + ", so hvdl did not check " +
                (owners ? "that " + d.part_path() + " is yours" : "") +
                (owners && locks ? ", nor " : "") +
                (locks ? "that no other hvdl get is fetching the same file" : ""));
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

part_file::part_file(const std::string& path, unchecked_facts& facts)
    : fd_(open_own_file(path, O_WRONLY | O_APPEND | O_CREAT, facts)), early_(fd_, 0) {
    lock(path, facts);
    struct stat st {};
    fstat(fd_, &st);
    size_ = st.st_size;
    mode_ = st.st_mode & 07777;
    early_.restart(size_);
}

part_file::~part_file() {
    // The writeback thread is done with the descriptor before it is closed.
    early_.finish();
    if (owned_ && fd_ >= 0) close(fd_);
}

void part_file::make_private() {
    if (owned_ && mode_ != 0600) fchmod(fd_, 0600);
}

int part_file::empty() {
    if (!owned_) return size_ == 0 ? 0 : ESPIPE;
    if (ftruncate(fd_, 0) != 0) return errno;
    size_ = 0;
    early_.restart(0);
    return 0;
}

int part_file::append(const char* data, size_t n) {
    size_t written = write_all(fd_, data, n);
    int err = written == n ? 0 : errno != 0 ? errno : EIO;
    size_ += static_cast<int64_t>(written);
    int early = early_.grew_to(size_);
    return err != 0 ? err : early;
}

int part_file::flush() {
    if (!owned_) return 0;
    if (int err = early_.finish()) return err;
    return fsync(fd_) == 0 ? 0 : errno;
}

int64_t part_file::free_space() const {
    struct statvfs vfs {};
    if (!owned_ || fstatvfs(fd_, &vfs) != 0) return -1;
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

void part_file::lock(const std::string& path, unchecked_facts& facts) {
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
