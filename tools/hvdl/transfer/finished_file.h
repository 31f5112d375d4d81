// finished_file.h: a whole part renamed to its final name, only ever over a regular file.
#ifndef HVDL_FINISHED_FILE_H
#define HVDL_FINISHED_FILE_H

#include <string>

#include "transfer/file_answer.h"

// Refuses a target that is not a regular file: --force replaces a file, never a FIFO, a device,
// a folder or a symbolic link (which would point the rename at whatever it names).
void refuse_unless_file_or_absent(const std::string& path, const std::string& after);

// The whole part, flushed, becomes the file; from then on it is the user's like any other,
// with the mode the umask gives.
void complete(download_state& st);

#endif  // HVDL_FINISHED_FILE_H
