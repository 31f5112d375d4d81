#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "host.h"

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

// `path` open for reading ("-" is standard input, which stays open): never a folder.
class named_input {
public:
    explicit named_input(const std::string& path)
        : path_(path),
          owned_(path != "-"),
          fd_(owned_ ? open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY) : STDIN_FILENO) {
        if (fd_ < 0) fail(path_, std::strerror(errno));
        struct stat st {};
        if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            close_owned();
            fail(path_, "it is a folder");
        }
    }
    ~named_input() { close_owned(); }
    named_input(const named_input&) = delete;
    named_input& operator=(const named_input&) = delete;

    int fd() const { return fd_; }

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
};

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

std::string read_secret(const std::string& path, const char* prompt, std::size_t limit) {
    named_input in(path);
    return isatty(in.fd()) == 1 ? ask_secret_line(in.fd(), prompt, limit) : in.read_at_most(limit);
}
