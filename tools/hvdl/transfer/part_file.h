// part_file.h: the .part a file is fetched into, private and locked while hvdl writes it, and
// the resume record that says which copy of the file its bytes belong to.
#ifndef HVDL_PART_FILE_H
#define HVDL_PART_FILE_H

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/destination.h"
#include "transfer/resume_record.h"
#include "transfer/writeback.h"

std::string errno_text(int err);

// Writes the `n` bytes, or as many as the disk takes: returns how many went out, errno telling
// why when that is fewer.
size_t write_all(int fd, const char* data, size_t n);

// What the file systems under the part could not be asked, said once before the transfer.
struct unchecked_facts {
    bool owners = false;  // the file system shows one owner for every file
    bool locks = false;   // it holds no locks, so a second get at once is not seen
    void say(const destination& d) const;
};

// Writes the record under a temporary name (locked, so that a later run leaves it alone while
// it is written), flushes it and renames it into place; returns 0 or the errno.
int save_record(const destination& d, const resume_record& r);

// The record at `path`: absent, one hvdl wrote (whole or not), or some other file.
record_state load_record(const std::string& path, resume_record* r, unchecked_facts& facts);

struct standard_output_tag {};

// Where the bytes go: the part, open for appending, locked against a second hvdl fetching the
// same file and closed on every way out; or standard output, which keeps what was written to it.
class part_file {
public:
    part_file(const std::string& path, unchecked_facts& facts);
    explicit part_file(standard_output_tag) : fd_(STDOUT_FILENO), owned_(false), early_(-1, 0) {}
    ~part_file();
    part_file(const part_file&) = delete;
    part_file& operator=(const part_file&) = delete;

    int fd() const { return fd_; }
    int64_t size() const { return size_; }
    bool is_stdout() const { return !owned_; }
    // Private until complete; called once the part is known to be hvdl's own.
    void make_private();
    // Writes the `n` bytes at the end, handing each complete span to the disk on the way;
    // returns 0 or the errno, the size counting the bytes the disk took before it failed.
    int append(const char* data, size_t n);
    // Empties the part for a fresh start; returns 0 or the errno. What went to standard output
    // cannot be taken back.
    int empty();
    // Flushes what it holds to disk; returns 0 or the errno.
    int flush();
    // The free bytes of the part's file system, or -1 when it does not say.
    int64_t free_space() const;

private:
    // A second get of the same file is refused at once rather than queued: it would only fetch
    // what the first one is fetching. The part must still be the file at `path` once locked: a
    // get that just finished renamed it to the final name, and it is no part any more.
    void lock(const std::string& path, unchecked_facts& facts);

    int fd_ = -1;
    bool owned_ = true;
    int64_t size_ = 0;
    mode_t mode_ = 0;
    writeback early_;
};

#endif  // HVDL_PART_FILE_H
