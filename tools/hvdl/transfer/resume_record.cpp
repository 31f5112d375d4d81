#include "transfer/resume_record.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const char* const record_header = "hvdl resume record 1";

// A record is taken only when its fields write it back byte for byte: a line hvdl did not write,
// a number in another form or anything after the end makes it some other file. A record
// written only in part (the disk filled, the machine stopped) lacks its last line and reads as
// none, which costs a fresh start and never a spliced file.
bool parse_record(const std::string& text, resume_record* out) {
    size_t at = 0;
    // The value of the line at `at` that begins with `name`, the line passed.
    auto line = [&text, &at](const char* name, std::string* value) {
        const size_t n = std::strlen(name), eol = text.find('\n', at);
        if (eol == std::string::npos || text.compare(at, n, name) != 0) return false;
        *value = text.substr(at + n, eol - at - n);
        at = eol + 1;
        return true;
    };
    resume_record r;
    std::string header, size;
    if (!line("", &header) || header != record_header || !line("size ", &size) ||
        !line("etag ", &r.etag) || !line("last-modified ", &r.last_modified))
        return false;
    r.size = std::strtoll(size.c_str(), nullptr, 10);
    if (r.size < -1 || record_text(r) != text) return false;
    *out = r;
    return true;
}

// A header value that holds a line break or another control byte (a tab aside) can be neither a
// line of the record nor sent back in If-Range.
bool fits_a_line(const std::string& value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

}  // namespace

resume_record answered_record(int64_t size, const std::string& etag,
                              const std::string& last_modified) {
    resume_record r;
    r.size = size;
    if (etag.rfind("W/", 0) != 0 && fits_a_line(etag)) r.etag = etag;
    if (fits_a_line(last_modified)) r.last_modified = last_modified;
    return r;
}

std::string record_text(const resume_record& r) {
    return std::string(record_header) + "\nsize " + std::to_string(r.size) + "\netag " + r.etag +
           "\nlast-modified " + r.last_modified + "\nend\n";
}

record_state read_record(const std::string& text, resume_record* r) {
    if (text.size() > resume_record_limit) return record_state::foreign;
    if (parse_record(text, r)) return record_state::whole;
    const std::string written = record_text(resume_record{});
    size_t n = std::min(text.size(), written.find('\n') + 1);
    return text.compare(0, n, written, 0, n) == 0 ? record_state::torn : record_state::foreign;
}
