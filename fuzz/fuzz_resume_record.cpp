// hvdl's resume record (NAME.part.resume). A record hvdl makes from an answer's size, ETag and
// Last-Modified reads back whole with the same fields, never with a weak ETag, and with
// validators that hold no line break or NUL (they go back to the server in If-Range). Any
// bytes read as a whole record are exactly what its fields write; bytes read as torn are the
// start of a record's first line; the rest is foreign.
//
// Input: a first byte whose low bit picks the promise. Record text: the rest is the file's
// bytes. Answer: eight bytes of size, then the ETag and the Last-Modified, apart by 0x1E.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "transfer/resume_record.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "resume_record: %s\n", what);
    std::abort();
}

bool line_safe(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void check_read_back(const std::string& text) {
    resume_record r;
    record_state found = read_record(text, &r);
    check(found != record_state::absent, "bytes read as no file at all");
    if (found == record_state::whole) {
        check(record_text(r) == text, "a whole record that its fields do not write");
        return;
    }
    const std::string header = "hvdl resume record 1\n";
    const bool begins_one = text.compare(0, header.size(), header, 0, text.size()) == 0;
    check((found == record_state::torn) == (begins_one && text.size() <= 4096),
          "torn and foreign mixed up");
}

void check_answer(const uint8_t* data, size_t size) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | (i < static_cast<int>(size) ? data[i] : 0);
    // What an answer gives as a size: -1 when unknown, else a byte count.
    const int64_t file_size = static_cast<int64_t>(bits >> 1) - 1;
    const std::string rest =
        size > 8 ? std::string(reinterpret_cast<const char*>(data) + 8, size - 8) : std::string();
    const size_t split = rest.find('\x1e');
    const std::string etag = rest.substr(0, split),
                      modified = split == std::string::npos ? "" : rest.substr(split + 1);

    const resume_record made = answered_record(file_size, etag, modified);
    check(made.size == file_size, "another size");
    check(made.etag.empty() || made.etag == etag, "an ETag changed on the way");
    check(made.etag.rfind("W/", 0) != 0, "a weak ETag kept");
    check(made.last_modified.empty() || made.last_modified == modified,
          "a Last-Modified changed on the way");
    check(line_safe(made.etag) && line_safe(made.last_modified), "a validator that breaks a line");

    resume_record back;
    check(read_record(record_text(made), &back) == record_state::whole,
          "a record hvdl wrote does not read back");
    check(back.size == made.size && back.etag == made.etag &&
              back.last_modified == made.last_modified,
          "a record read back with other fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        check_answer(data + 1, size - 1);
    else
        check_read_back(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
