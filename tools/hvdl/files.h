// files.h: reading the files a user names (a key file, a torrent file) without trusting them.
#ifndef HVDL_FILES_H
#define HVDL_FILES_H

#include <cstddef>
#include <string>

// The first `limit` + 1 bytes of `path` at most ("-" is standard input), so that the caller can
// tell a file that fits from one that does not without ever reading /dev/zero to the end.
// Throws host_error, naming the real problem (absent, a folder, unreadable).
std::string read_at_most(const std::string& path, std::size_t limit);

// The first `limit` + 1 bytes of the open file `fd` at most; sets `*err` to errno when a read
// fails (0 otherwise) and keeps what came before it.
std::string read_fd_at_most(int fd, std::size_t limit, int* err);

// Asks for a secret at the terminal on standard input: writes `prompt` on standard error, reads
// one line (at most `limit` + 1 bytes, without its line feed) with the terminal's echo off, and
// puts echo back on every way out, an interrupt included.
std::string read_secret_line(const char* prompt, std::size_t limit);

// How `path` is called in a message ("standard input" for "-").
std::string file_label(const std::string& path);

#endif  // HVDL_FILES_H
