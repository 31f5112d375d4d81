#include "transfer/finished_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/host.h"
#include "files/files.h"
#include "transfer/part_file.h"

namespace {

// Renames the complete part to its final name: over an existing file only with --force.
void put_in_place(const destination& d, bool force) {
    const std::string part = d.part_path(), final_path = d.final_path();
    refuse_unless_file_or_absent(final_path, " (the file is complete in " + part + ")");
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

}  // namespace

// Refuses a target that is not a regular file: --force replaces a file, never a FIFO, a device,
// a folder or a symbolic link (which would point the rename at whatever it names).
void refuse_unless_file_or_absent(const std::string& path, const std::string& after) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    throw host_error(exit_host,
                     path + " is " + file_kind(st) +
                         ": get writes and replaces only regular files, so it changed nothing" +
                         after,
                     failure_reason::not_regular_file);
}

// The whole part, flushed, becomes the file; from then on it is the user's like any other,
// with the mode the umask gives.
void complete(download_state& st) {
    if (st.part.is_stdout()) return;
    const destination& dest = st.dest;
    if (int err = st.part.flush())
        throw host_error(exit_host, "cannot write " + dest.part_path() + ": " + errno_text(err));
    put_in_place(dest, st.req.force);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(st.part.fd(), 0666 & ~mask);
    unlink(dest.record_path().c_str());
    int dir = open(dest.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // the rename itself survives a crash
        close(dir);
    }
}
