// files.h: reading the files a user names (a key file, a torrent file) without trusting them.
#ifndef HVDL_FILES_H
#define HVDL_FILES_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "base/failure_reason.h"

// The first `limit` + 1 bytes of `path` at most ("-" is standard input), so that the caller can
// tell a file that fits from one that does not without ever reading /dev/zero to the end.
// Throws host_error, naming the real problem (absent, a folder, unreadable).
std::string read_at_most(const std::string& path, std::size_t limit);

// The first `limit` + 1 bytes of the open file `fd` at most; sets `*err` to errno when a read
// fails (0 otherwise) and keeps what came before it.
std::string read_fd_at_most(int fd, std::size_t limit, int* err);

// A secret from `path` as read_at_most reads it, except that a terminal (standard input at one
// for "-", /dev/tty, any terminal device) is asked: `prompt` on standard error, then one line
// (at most `limit` + 1 bytes, without its line feed) read with the echo off, put back on every
// way out, an interrupt included. Pipes and FIFOs are read, so `--key-file <(pass show x)`
// works, up to their first line feed and for at most `timeout_ms` (then host_error, reason
// key_file_timeout). A folder or a device other than a terminal is refused (host_error, reason
// key_file_folder or key_file_device). A named file that other users can read is read
// with a warning that says how to make it private.
std::string read_secret(const std::string& path, const char* prompt, std::size_t limit,
                        long timeout_ms);

// The command that makes the file at `path` its owner's alone, as a shell takes it.
std::string owner_only_command(const std::string& path);

// How `path` is called in a message ("standard input" for "-").
std::string file_label(const std::string& path);

// What `st` describes, for a message: "a regular file", "a FIFO", "a socket", "a device", "a
// folder", "a symbolic link".
std::string file_kind(const struct stat& st);

// Why a file that holds a secret cannot be trusted, as `st` describes it: not a regular file
// (a folder, a device, a FIFO...), someone else's, or open to other users (any permission for
// the group or the others). A caller may refuse the file for the first two and only warn for
// the last, or refuse for all three.
struct file_fault {
    enum kind { none, not_a_file, not_yours, open_to_others };
    kind what = none;
    std::string description;  // "is a folder", "is owned by user 1001",
                              // "has mode 0644: other users can read it"
};
file_fault secret_file_fault(const struct stat& st);

// "0644".
std::string octal_mode(mode_t mode);

// Why hvdl will not write into (or trust) the file `st` describes, or reason none: it must be a
// regular file with no other name, and the user's own unless `check_owner` is false (a file system
// that cannot tell owners). `what` completes a sentence about the file: "is a FIFO".
struct file_refusal {
    failure_reason reason = failure_reason::none;
    std::string what;
};
file_refusal refuse_unless_own_file(const struct stat& st, bool check_owner);

// Whether the file system holding the open file `fd` keeps the owners of its files. FAT, exFAT
// and SMB shares show one owner for every file, whoever made it.
bool file_system_tells_owners(int fd);

// Removes the entries of the open folder `dirfd` whose names `is_temporary` accepts when they
// are regular files of the user's own, unchanged for over a day and locked by no one: what a run
// killed while it wrote one left behind. A file still being written is locked by its writer.
void remove_stale_temporaries(int dirfd, bool (*is_temporary)(const std::string& name));

// True when `s` holds `n` lower-case hexadecimal digits from `at` on.
bool hex_run(const std::string& s, std::size_t at, std::size_t n);

#endif  // HVDL_FILES_H
