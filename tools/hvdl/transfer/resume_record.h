// resume_record.h: the record kept beside NAME.part, NAME.part.resume: what the server said
// about the file when the part began.
//
// Kept beside the part, not in it, so that the part holds exactly the bytes received (its size
// is where to resume) and becomes the finished file by a rename alone.
#ifndef HVDL_RESUME_RECORD_H
#define HVDL_RESUME_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>

// A resume record is a few short lines; anything longer is not one hvdl wrote.
constexpr size_t resume_record_limit = 4096;

// The file's size and what tells that copy of it apart from a later one.
struct resume_record {
    int64_t size = -1;
    std::string etag;  // strong ETags only: If-Range cannot use a weak one
    std::string last_modified;

    // What tells this copy of the file from another: the If-Range value, and what a resumed
    // answer must carry.
    std::string validator() const { return !etag.empty() ? etag : last_modified; }
};

// The record of an answer for a file of `size` bytes (-1 when unknown) from its ETag and
// Last-Modified headers ("" when absent).
resume_record answered_record(int64_t size, const std::string& etag,
                              const std::string& last_modified);

// The record as hvdl writes it to disk.
std::string record_text(const resume_record& r);

// What lies where a part's record goes. hvdl writes the record before the first byte of the
// part, so a torn record (the machine stopped while it was written) goes with an empty part.
enum class record_state {
    absent,
    torn,     // empty, or the start of one: hvdl's, written only in part
    whole,    // hvdl's, read into the record
    foreign,  // some other file of that name
};

// What `text`, the bytes of a file where a record goes, is; a whole record is read into `*r`.
record_state read_record(const std::string& text, resume_record* r);

#endif  // HVDL_RESUME_RECORD_H
