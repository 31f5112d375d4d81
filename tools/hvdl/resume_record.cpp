#include "resume_record.h"

#include <algorithm>
#include <cstdlib>

namespace {

const char* const record_header = "hvdl resume record 1";

// A record written only in part (the disk filled, the machine stopped) lacks its last line and
// reads as none, which costs a fresh start and never a spliced file.
bool parse_record(const std::string& text, resume_record* out) {
    resume_record r;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) return false;
        std::string line = text.substr(at, eol - at);
        at = eol + 1;
        if (first) {
            if (line != record_header) return false;
            first = false;
        } else if (line == "end") {
            *out = r;
            return true;
        } else if (line.rfind("size ", 0) == 0) {
            r.size = std::strtoll(line.c_str() + 5, nullptr, 10);
        } else if (line.rfind("etag ", 0) == 0) {
            r.etag = line.substr(5);
        } else if (line.rfind("last-modified ", 0) == 0) {
            r.last_modified = line.substr(14);
        }
    }
    return false;
}

}  // namespace

resume_record answered_record(int64_t size, const std::string& etag,
                              const std::string& last_modified) {
    resume_record r;
    r.size = size;
    if (etag.rfind("W/", 0) != 0) r.etag = etag;
    r.last_modified = last_modified;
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
