// private_files.h: the folders and files hvdl keeps for the user (the kept listings, the stored
// key): private to the user, written whole or not at all, and trusted only when nobody else
// could have put them there.
#ifndef HVDL_PRIVATE_FILES_H
#define HVDL_PRIVATE_FILES_H

#include <sys/stat.h>

#include <string>

// A file descriptor closed on every way out.
struct fd_guard {
    int fd;
    explicit fd_guard(int f) : fd(f) {}
    ~fd_guard();
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
};

// hvdl's folder under the XDG base folder named by the environment variable `xdg_variable`
// ($XDG_CONFIG_HOME/hvdl), else under `home_fallback` in the home folder (~/.config/hvdl);
// "" when neither is an absolute path. XDG asks that a relative value be ignored.
std::string xdg_hvdl_dir(const char* xdg_variable, const char* home_fallback);

// Creates the folders of `dir` that are missing, each private to the user (mode 0700).
bool make_private_dirs(const std::string& dir);

// The folder `dir`, opened without following a symbolic link, the user's own, and made private
// when it was not. Returns -1 with `why` (and `*err`, the errno) set when it is unusable.
int open_private_dir(const std::string& dir, std::string& why, int* err);

// Writes `text` to a fresh temporary file of mode 0600 in `dirfd`, flushes it to the disk and
// renames it over `name`, so that a reader sees the old contents or the new, never a part.
// Returns "" or what went wrong; on failure the temporary file is gone and `name` untouched.
std::string replace_file(int dirfd, const std::string& name, const std::string& text);

// Whether `name` has the form of the temporary files replace_file() writes: "." NAME "-", 16
// lower-case hexadecimal digits, ".tmp". A killed run may leave one behind.
bool is_replace_temporary(const std::string& name);

#endif  // HVDL_PRIVATE_FILES_H
