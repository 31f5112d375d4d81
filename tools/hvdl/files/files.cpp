#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>

#include "base/host.h"
#include "terminal/output.h"

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw host_error(exit_host, "cannot read " + file_label(path) + ": " + why);
}

// The terminal whose echo is off, and its settings before, for the signal handler that puts
// them back.
int s_terminal_fd = -1;
termios s_saved_terminal;

void restore_echo_and_reraise(int sig) {
    tcsetattr(s_terminal_fd, TCSANOW, &s_saved_terminal);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Turns the echo of the terminal on `fd` off for its lifetime, and back on even when the user
// interrupts.
class echo_off {
public:
    explicit echo_off(int fd) : on_(tcgetattr(fd, &s_saved_terminal) == 0) {
        if (!on_) return;
        s_terminal_fd = fd;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, restore_echo_and_reraise);
        termios quiet = s_saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSANOW rather than TCSAFLUSH: what was typed ahead is the key, not noise.
        on_ = tcsetattr(fd, TCSANOW, &quiet) == 0;
    }
    ~echo_off() {
        if (!on_) return;
        tcsetattr(s_terminal_fd, TCSANOW, &s_saved_terminal);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
    }
    echo_off(const echo_off&) = delete;
    echo_off& operator=(const echo_off&) = delete;

private:
    bool on_;
};

// Asks for a secret at the terminal on `fd`: `prompt` on standard error, then one line (at most
// `limit` + 1 bytes, without its line feed) read with the echo off.
std::string ask_secret_line(int fd, const char* prompt, std::size_t limit) {
    std::string line;
    {
        // Echo goes off before the prompt shows: a key typed (or pasted) as soon as the prompt
        // appears would otherwise be echoed before the terminal heard of it.
        echo_off quiet(fd);
        std::cerr << prompt << std::flush;
        char c;
        while (line.size() <= limit) {
            ssize_t n = read(fd, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            line += c;
        }
    }
    std::cerr << '\n';
    return line;
}

// `path` open for reading ("-" is standard input, which stays open), with `flags` added to the
// open: never a folder (refused with `folder_reason` as its reason).
class named_input {
public:
    explicit named_input(const std::string& path, int flags = 0,
                         failure_reason folder_reason = failure_reason::none)
        : path_(path),
          owned_(path != "-"),
          fd_(owned_ ? open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags) : STDIN_FILENO) {
        if (fd_ < 0) fail(path_, std::strerror(errno));
        if (fstat(fd_, &st_) == 0 && S_ISDIR(st_.st_mode)) {
            close_owned();
            throw host_error(exit_host, "cannot read " + file_label(path_) + ": it is a folder",
                             folder_reason);
        }
    }
    ~named_input() { close_owned(); }
    named_input(const named_input&) = delete;
    named_input& operator=(const named_input&) = delete;

    int fd() const { return fd_; }
    const struct stat& status() const { return st_; }
    const std::string& path() const { return path_; }
    bool owned() const { return owned_; }

    std::string read_at_most(std::size_t limit) const {
        int err = 0;
        std::string text = read_fd_at_most(fd_, limit, &err);
        if (err != 0) fail(path_, std::strerror(err));
        return text;
    }

private:
    void close_owned() {
        if (owned_ && fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    std::string path_;
    bool owned_;
    int fd_;
    struct stat st_ {};
};

// A pipe's writer may never come, or never write (a FIFO nobody opens, a command that hangs):
// its bytes are waited for until a line feed or the end, and never longer than `timeout_ms`.
std::string read_pipe_line(const named_input& in, std::size_t limit, long timeout_ms) {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string text;
    char chunk[4096];
    while (text.size() <= limit && text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        pollfd p{in.fd(), POLLIN, 0};
        int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) fail(in.path(), std::strerror(errno));
        if (ready == 0) {
            std::ostringstream seconds;
            seconds << static_cast<double>(timeout_ms) / 1000;
            throw host_error(exit_host,
                             "cannot read " + file_label(in.path()) +
                                 ": no line came through it "
                                 "within " +
                                 seconds.str() + " s (see --timeout)",
                             failure_reason::key_file_timeout);
        }
        ssize_t n = read(in.fd(), chunk, std::min(sizeof chunk, limit + 1 - text.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) fail(in.path(), std::strerror(errno));
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

bool is_shell_safe(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_./+,:@%=-", c) != nullptr;
}

}  // namespace

std::string file_label(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string read_fd_at_most(int fd, std::size_t limit, int* err) {
    std::string text;
    char chunk[65536];
    *err = 0;
    while (text.size() <= limit) {
        size_t want = std::min(sizeof chunk, limit + 1 - text.size());
        ssize_t n = read(fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *err = errno;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

std::string read_at_most(const std::string& path, std::size_t limit) {
    return named_input(path).read_at_most(limit);
}

std::string read_secret(const std::string& path, const char* prompt, std::size_t limit,
                        long timeout_ms) {
    // Opened without waiting for a FIFO's writer; only a pipe's reads go on without blocking.
    named_input in(path, O_NONBLOCK, failure_reason::key_file_folder);
    const struct stat& st = in.status();
    bool terminal = isatty(in.fd()) == 1;
    if ((S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && !terminal)
        throw host_error(exit_host,
                         "cannot read " + file_label(path) +
                             ": it is a device, not a file (a terminal is asked; a file or a "
                             "pipe is read)",
                         failure_reason::key_file_device);
    bool pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    if (in.owned() && !pipe) fcntl(in.fd(), F_SETFL, fcntl(in.fd(), F_GETFL) & ~O_NONBLOCK);
    if (terminal) return ask_secret_line(in.fd(), prompt, limit);
    file_fault fault = secret_file_fault(st);
    if (in.owned() && fault.what == file_fault::open_to_others)
        print_error(path + " " + fault.description + "; make it yours alone with: " +
                    owner_only_command(path));
    return pipe ? read_pipe_line(in, limit, timeout_ms) : in.read_at_most(limit);
}

std::string owner_only_command(const std::string& path) {
    std::string word = path;
    if (path.empty() || !std::all_of(path.begin(), path.end(), is_shell_safe)) {
        word = "'";
        for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        word += "'";
    }
    // A name that begins with "-" would be read as an option.
    return std::string("chmod 600 ") + (path[0] == '-' ? "-- " : "") + word;
}

std::string file_kind(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    return "not a regular file";
}

std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

file_fault secret_file_fault(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return {file_fault::not_a_file, "is " + file_kind(st)};
    if (st.st_uid != geteuid())
        return {file_fault::not_yours, "is owned by user " + std::to_string(st.st_uid)};
    if ((st.st_mode & 077) != 0)
        return {file_fault::open_to_others,
                "has mode " + octal_mode(st.st_mode) + ": other users can " +
                    ((st.st_mode & 044) != 0   ? "read"
                     : (st.st_mode & 022) != 0 ? "change"
                                               : "execute") +
                    " it"};
    return {};
}

file_refusal refuse_unless_own_file(const struct stat& st, bool check_owner) {
    if (!S_ISREG(st.st_mode)) return {failure_reason::not_regular_file, "is " + file_kind(st)};
    if (st.st_nlink != 1)
        return {failure_reason::hard_linked,
                "has " + std::to_string(st.st_nlink) + " names (hard links)"};
    if (check_owner && st.st_uid != geteuid())
        return {failure_reason::not_owned, "is owned by user " + std::to_string(st.st_uid)};
    return {};
}

bool file_system_tells_owners(int fd) {
    // The magic numbers of statfs(2): MSDOS, exFAT, CIFS, SMB and SMB2.
    const unsigned long ownerless[] = {0x4d44, 0x2011BAB0, 0xFF534D42, 0x517B, 0xFE534D42};
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return true;
    for (unsigned long magic : ownerless)
        if (static_cast<unsigned long>(fs.f_type) == magic) return false;
    return true;
}

void remove_stale_temporaries(int dirfd, bool (*is_temporary)(const std::string& name)) {
    int listed = dup(dirfd);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        if (listed >= 0) close(listed);
        return;
    }
    const time_t day_ago = std::time(nullptr) - 24 * 60 * 60;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (!is_temporary(name)) continue;
        int fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {}, now {};
        // The lock tells a writer still at work; the second look, that the name still is this file.
        if (fstat(fd, &st) == 0 && refuse_unless_own_file(st, true).reason == failure_reason::none &&
            st.st_mtime < day_ago && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_ino == st.st_ino && now.st_dev == st.st_dev)
            unlinkat(dirfd, name.c_str(), 0);
        close(fd);
    }
    closedir(dir);
}

bool hex_run(const std::string& s, std::size_t at, std::size_t n) {
    if (s.size() < at + n) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    return true;
}
