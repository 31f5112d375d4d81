// files.h: reading the files a user names (a key file, a torrent file) without trusting them.
#ifndef HVDL_FILES_H
#define HVDL_FILES_H

#include <cstddef>
#include <string>

struct stat;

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
// refusal::key_file_timeout). A folder or a device other than a terminal is refused (host_error,
// refusal::key_file_folder or key_file_device). A named file that other users can read is read
// with a warning that says how to make it private.
std::string read_secret(const std::string& path, const char* prompt, std::size_t limit,
                        long timeout_ms);

// True when the file `st` describes can be read by users other than its owner: its group or
// everyone has read permission.
bool others_can_read(const struct stat& st);

// The command that makes the file at `path` its owner's alone, as a shell takes it.
std::string owner_only_command(const std::string& path);

// How `path` is called in a message ("standard input" for "-").
std::string file_label(const std::string& path);

#endif  // HVDL_FILES_H
