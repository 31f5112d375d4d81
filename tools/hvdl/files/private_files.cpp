#include "files/private_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string errno_text() { return std::strerror(errno); }

// A fresh name for each attempt. O_EXCL keeps two runs apart whatever the names, so the
// process number will do should the system have no random bytes to give.
std::string temp_name(const std::string& name, int attempt) {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
        bits = (static_cast<uint64_t>(getpid()) << 8) | static_cast<unsigned>(attempt);
    char tail[32];
    std::snprintf(tail, sizeof tail, "-%016" PRIx64 ".tmp", bits);
    return "." + name + tail;
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

fd_guard::~fd_guard() {
    if (fd >= 0) close(fd);
}

std::string xdg_hvdl_dir(const char* xdg_variable, const char* home_fallback) {
    const char* xdg = std::getenv(xdg_variable);
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/hvdl";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/" + home_fallback + "/hvdl";
    return "";
}

bool make_private_dirs(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        if (mkdir(dir.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

int open_private_dir(const std::string& dir, std::string& why, int* err) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    *err = fd < 0 ? errno : 0;
    if (fd < 0) {
        why = *err == ELOOP || *err == ENOTDIR
                  ? dir + " is not a folder (a symbolic link is not followed)"
                  : dir + ": " + std::strerror(*err);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        why = dir + " belongs to another user";
        *err = EPERM;
        close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0) fchmod(fd, 0700);
    return fd;
}

std::string replace_file(int dirfd, const std::string& name, const std::string& text) {
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = temp_name(name, attempt);
        fd = openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return "cannot create a file there: " + errno_text();
    }
    if (fd < 0) return "cannot create a file there: " + errno_text();
    // Locked while it is written, so that a later run tells it from one a killed run left.
    flock(fd, LOCK_EX | LOCK_NB);
    std::string why;
    if (!write_all(fd, text) || fsync(fd) != 0) why = errno_text();
    if (close(fd) != 0 && why.empty()) why = errno_text();
    if (why.empty() && renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) why = errno_text();
    if (!why.empty()) {
        unlinkat(dirfd, tmp.c_str(), 0);
        return why;
    }
    fsync(dirfd);  // the rename itself survives a crash
    return "";
}

bool is_replace_temporary(const std::string& name) {
    const size_t tail = 1 + 16 + 4;  // "-", 16 hexadecimal digits, ".tmp"
    if (name.size() <= tail + 1 || name[0] != '.' || name[name.size() - tail] != '-' ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    for (size_t i = name.size() - tail + 1; i < name.size() - 4; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return true;
}
