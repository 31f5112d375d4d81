#include "account/key_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/host.h"
#include "files/files.h"
#include "files/private_files.h"

namespace {

const char* const key_file_name = "api-key";

std::string stored_key_dir() {
    std::string dir = xdg_hvdl_dir("XDG_CONFIG_HOME", ".config");
    if (dir.empty())
        throw host_error(exit_host,
                         "there is no folder to keep the key in: neither XDG_CONFIG_HOME nor HOME "
                         "is an absolute path");
    return dir;
}

// What to do about a stored key file hvdl will not use, said as ssh says it of a private key.
std::string mend(const std::string& path, const file_fault& f) {
    if (f.what == file_fault::open_to_others)
        return "run '" + owner_only_command(path) +
               "' to make it private (and get a new key from the service if someone may have "
               "read it)";
    return "remove it and run 'hvdl login' to store the key again";
}

}  // namespace

std::string stored_key_path() { return stored_key_dir() + "/" + key_file_name; }

bool read_stored_key(std::string* text, std::size_t limit) {
    // Without a home there is nowhere a key could have been stored.
    if (xdg_hvdl_dir("XDG_CONFIG_HOME", ".config").empty()) return false;
    const std::string path = stored_key_path();
    // O_NONBLOCK: a FIFO put in its place must not hold the command up.
    fd_guard f(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (f.fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return false;
    if (f.fd < 0 && errno == ELOOP)
        throw host_error(exit_host, "the stored key " + path +
                                        " is a symbolic link, which hvdl does not follow; " +
                                        mend(path, {file_fault::not_a_file, ""}));
    if (f.fd < 0)
        throw host_error(exit_host, "cannot read the stored key " + path + ": " +
                                        std::strerror(errno));
    struct stat st {};
    if (fstat(f.fd, &st) != 0)
        throw host_error(exit_host, "cannot read the stored key " + path + ": " +
                                        std::strerror(errno));
    file_fault fault = secret_file_fault(st);
    if (fault.what != file_fault::none)
        throw host_error(exit_host, "the stored key " + path + " " + fault.description +
                                        ", so hvdl does not use it; " + mend(path, fault));
    int err = 0;
    *text = read_fd_at_most(f.fd, limit, &err);
    if (err != 0)
        throw host_error(exit_host, "cannot read the stored key " + path + ": " +
                                        std::strerror(err));
    return true;
}

std::string store_key(const std::string& key) {
    const std::string dir = stored_key_dir();
    const std::string failed = "cannot store the key in " + dir + ": ";
    if (!make_private_dirs(dir)) throw host_error(exit_host, failed + std::strerror(errno));
    std::string why;
    int err = 0;
    fd_guard d(open_private_dir(dir, why, &err));
    if (d.fd < 0) throw host_error(exit_host, "cannot store the key: " + why);
    why = replace_file(d.fd, key_file_name, key + "\n");
    if (!why.empty()) throw host_error(exit_host, failed + why);
    return dir + "/" + key_file_name;
}

bool forget_stored_key() {
    const std::string path = stored_key_path();
    if (unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw host_error(exit_host, "cannot remove the stored key " + path + ": " +
                                    std::strerror(errno));
}
