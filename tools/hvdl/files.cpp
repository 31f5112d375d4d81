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

// The terminal's settings while echo is off, for the signal handler that puts them back.
termios s_saved_terminal;

void restore_echo_and_reraise(int sig) {
    tcsetattr(STDIN_FILENO, TCSANOW, &s_saved_terminal);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Turns the terminal's echo off for its lifetime, and back on even when the user interrupts.
class echo_off {
public:
    echo_off() : on_(tcgetattr(STDIN_FILENO, &s_saved_terminal) == 0) {
        if (!on_) return;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, restore_echo_and_reraise);
        termios quiet = s_saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSANOW rather than TCSAFLUSH: what was typed ahead is the key, not noise.
        on_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~echo_off() {
        if (!on_) return;
        tcsetattr(STDIN_FILENO, TCSANOW, &s_saved_terminal);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
    }
    echo_off(const echo_off&) = delete;
    echo_off& operator=(const echo_off&) = delete;

private:
    bool on_;
};

}  // namespace

std::string read_secret_line(const char* prompt, std::size_t limit) {
    std::cerr << prompt << std::flush;
    std::string line;
    {
        echo_off quiet;
        char c;
        while (line.size() <= limit) {
            ssize_t n = read(STDIN_FILENO, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            line += c;
        }
    }
    std::cerr << '\n';
    return line;
}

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
    bool from_stdin = path == "-";
    int fd = from_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(path, std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!from_stdin) close(fd);
        fail(path, "it is a folder");
    }
    int err = 0;
    std::string text = read_fd_at_most(fd, limit, &err);
    if (!from_stdin) close(fd);
    if (err != 0) fail(path, std::strerror(err));
    return text;
}
