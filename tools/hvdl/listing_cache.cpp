#include "listing_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files.h"
#include "host.h"
#include "json.h"
#include "render.h"

namespace {

// Far above any listing the service sends; a larger file is not one hvdl wrote.
constexpr size_t listing_limit = 64u << 20;

// XDG asks that a relative XDG_CACHE_HOME be ignored.
std::string cache_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/hvdl";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/hvdl";
    return "";
}

std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The first 16 hexadecimal digits of the key's SHA-256: enough to keep accounts apart, and
// nothing that gives the key back.
std::string key_tag(const std::string& key) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(key.data(), key.size(), md, &len, EVP_sha256(), nullptr) != 1 || len < 8)
        throw host_error(exit_host, "cannot hash the API key for the listing's file name");
    return hex(md, 8);
}

std::string errno_text() { return std::strerror(errno); }

// A file descriptor closed on every way out.
struct fd_guard {
    int fd;
    explicit fd_guard(int f) : fd(f) {}
    ~fd_guard() {
        if (fd >= 0) close(fd);
    }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
};

// Creates the folders of `dir` that are missing, each private to the user.
bool make_dirs(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        if (mkdir(dir.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The cache folder itself, opened without following a symbolic link and kept private. Returns
// -1 with `why` (and `*err`, the errno) set when it is unusable.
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

// What tells the file `st` describes from a listing hvdl wrote, or "" when nothing does:
// hvdl writes only regular files of the user's own with mode 0600. Anything else in the cache
// folder was put there by someone else (a folder once open to all, another user) or by mistake,
// and its links would reach the user's media player.
std::string not_written_by_hvdl(const struct stat& st) {
    if (S_ISFIFO(st.st_mode)) return "is a FIFO";
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (S_ISSOCK(st.st_mode)) return "is a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (st.st_uid != geteuid()) return "is owned by user " + std::to_string(st.st_uid);
    unsigned mode = st.st_mode & 07777;
    if (mode != 0600) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", mode);
        return std::string("has mode ") + octal + " (hvdl writes 0600)";
    }
    return "";
}

// A fresh name for each attempt. O_EXCL keeps two runs apart whatever the names, so the
// process number will do should the system have no random bytes to give.
std::string temp_name(int attempt) {
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned pid = static_cast<unsigned>(getpid());
        std::memcpy(bytes, &pid, sizeof pid);
        bytes[sizeof pid] = static_cast<unsigned char>(attempt);
    }
    return ".listing-" + hex(bytes, sizeof bytes) + ".tmp";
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

// Writes `text` to a fresh temporary file in `dirfd`, flushes it to the disk and renames it
// over `name`, so that a reader sees the old listing or the new one, never a part. Returns ""
// or what went wrong; on failure the temporary file is gone and `name` untouched.
std::string replace_file(int dirfd, const std::string& name, const std::string& text) {
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = temp_name(attempt);
        fd = openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return "cannot create a file there: " + errno_text();
    }
    if (fd < 0) return "cannot create a file there: " + errno_text();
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

// A whole listing is kept as its array; one cut short as {"cut":WHY,"items":ARRAY}.
std::string kept_text(const std::string& listing_json, const std::string& cut) {
    if (cut.empty()) return listing_json;
    return "{\"cut\":" + json_quote(cut) + ",\"items\":" + listing_json + "}";
}

}  // namespace

listing_cache::listing_cache(bool demo, const std::string& api_key)
    : dir_(cache_dir()),
      name_(std::string("listing-") + (demo ? "demo-" : "account-") + key_tag(api_key) + ".json") {}

void listing_cache::save(const std::string& listing_json, const std::string& cut) const {
    const char* lost = "this listing is not kept for numbered commands (the previous one stays): ";
    if (dir_.empty()) {
        print_error(std::string(lost) + "neither XDG_CACHE_HOME nor HOME is an absolute path");
        return;
    }
    std::string why;
    if (!make_dirs(dir_)) {
        print_error(lost + dir_ + ": " + errno_text());
        return;
    }
    int err = 0;
    fd_guard dir(open_private_dir(dir_, why, &err));
    if (dir.fd >= 0) why = replace_file(dir.fd, name_, kept_text(listing_json, cut));
    if (!why.empty()) print_error(lost + (dir.fd >= 0 ? dir_ + ": " : "") + why);
}

listed_item listing_cache::item(std::size_t number) const {
    const std::string path = dir_ + "/" + name_;
    const usage_error none("no listing yet: run 'hvdl ls' first");
    if (dir_.empty()) throw none;
    std::string why;
    int err = 0;
    fd_guard dir(open_private_dir(dir_, why, &err));
    if (dir.fd < 0 && err == ENOENT) throw none;
    if (dir.fd < 0) throw host_error(exit_host, "cannot read the last listing: " + why);
    // O_NONBLOCK: a FIFO planted here must not hold the command up until someone writes to it.
    fd_guard f(
        openat(dir.fd, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    err = f.fd < 0 ? errno : 0;
    if (err == ENOENT) throw none;
    if (err == ELOOP)
        throw host_error(exit_host, path +
                                        " is a symbolic link, which hvdl does not follow; "
                                        "remove it and run 'hvdl ls'");
    if (err != 0) throw host_error(exit_host, "cannot read " + path + ": " + std::strerror(err));
    struct stat st {};
    if (fstat(f.fd, &st) != 0)
        throw host_error(exit_host, "cannot read " + path + ": " + errno_text());
    std::string foreign = not_written_by_hvdl(st);
    if (!foreign.empty())
        throw host_error(exit_host, path + " " + foreign +
                                        ", not a listing hvdl kept, so it is not read; remove it "
                                        "and run 'hvdl ls'");
    std::string text = read_fd_at_most(f.fd, listing_limit, &err);
    if (err != 0) throw host_error(exit_host, "cannot read " + path + ": " + std::strerror(err));
    std::unique_ptr<yyjson_doc, void (*)(yyjson_doc*)> doc(
        text.size() <= listing_limit ? yyjson_read(text.data(), text.size(), 0) : nullptr,
        yyjson_doc_free);
    yyjson_val* root = yyjson_doc_get_root(doc.get());
    yyjson_val* items = yyjson_is_obj(root) ? yyjson_obj_get(root, "items") : root;
    if (!yyjson_is_arr(items))
        throw host_error(exit_host, "the last listing (" + path +
                                        ") is damaged; run 'hvdl ls' to list the folder again");
    yyjson_val* item = yyjson_arr_get(items, number - 1);
    std::string cut = json_str(root, "cut");
    if (number > yyjson_arr_size(items) && !cut.empty())
        throw usage_error("the last listing was cut short after " +
                          std::to_string(yyjson_arr_size(items)) + " items (" + cut +
                          "), so it has no item " + std::to_string(number) +
                          "; run 'hvdl ls' on the folder again to list the rest");
    if (number == 0 || !yyjson_is_obj(item))
        throw usage_error("the last listing has no item " + std::to_string(number));
    return {json_text(item), json_true(item, "folder"), json_str(item, "path")};
}
