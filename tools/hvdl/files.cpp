#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host.h"

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw host_error(exit_host, "cannot read " + file_label(path) + ": " + why);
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
