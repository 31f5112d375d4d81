#include "serve/names.h"

#include <map>

#include "terminal/terminal_text.h"

std::string segment_name(const std::string& name, const std::string& id) {
    return safe_file_name(name, id);
}

namespace {

// The longest segment: what a client's own file system takes as one name.
constexpr size_t longest_segment = 255;

// The identifier as a suffix shows it: short enough that the name keeps room beside it.
constexpr size_t longest_suffix_id = 64;

// `s` (UTF-8) cut to at most `bytes` bytes, never inside a character.
std::string cut_to(const std::string& s, size_t bytes) {
    if (s.size() <= bytes) return s;
    while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xc0) == 0x80) --bytes;
    return s.substr(0, bytes);
}

// "name (ID).ext", or "name (ID)" for a segment with no extension (or only a leading dot), at
// most longest_segment bytes: the name gives way first, then an extension too long to keep,
// never the suffix that tells the children apart.
std::string with_id(const std::string& segment, const std::string& id) {
    const std::string suffix = " (" + id + ")";
    size_t dot = segment.rfind('.');
    if (dot == std::string::npos || dot == 0 ||
        suffix.size() + segment.size() - dot > longest_segment)
        dot = segment.size();
    const std::string ext = segment.substr(dot);
    return cut_to(segment.substr(0, dot), longest_segment - suffix.size() - ext.size()) + suffix +
           ext;
}

std::string suffix_id(const std::string& id) {
    return safe_file_name(id, "item", longest_suffix_id);
}

std::map<std::string, int> claims_of(const std::vector<name_claim>& children) {
    std::map<std::string, int> count;
    for (const name_claim& c : children) ++count[c.segment];
    return count;
}

}  // namespace

void make_unique(std::vector<name_claim>& children) {
    const std::vector<name_claim> plain = children;
    std::map<std::string, int> count = claims_of(children);
    for (name_claim& c : children)
        if (count[c.segment] > 1) c.segment = with_id(c.segment, suffix_id(c.id));
    // What is still claimed twice is numbered in listing order; the first keeps its segment.
    count = claims_of(children);
    std::map<std::string, int> taken;
    for (size_t i = 0; i < children.size(); ++i) {
        name_claim& c = children[i];
        if (count[c.segment] < 2 || taken[c.segment]++ == 0) continue;
        std::string id = suffix_id(c.id);
        for (int n = 2; count.count(c.segment) != 0; ++n)
            c.segment = with_id(plain[i].segment, id + " " + std::to_string(n));
        ++count[c.segment];
    }
}

std::string percent_encode(const std::string& segment) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string share_href(const std::vector<std::string>& segments, bool folder) {
    std::string out;
    for (const std::string& s : segments) out += '/' + percent_encode(s);
    return folder || out.empty() ? out + '/' : out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// One raw segment decoded; false for a malformed escape or a byte no segment of ours holds.
bool decode_segment(const std::string& raw, std::string* out) {
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            int hi = i + 2 < raw.size() ? hex_value(raw[i + 1]) : -1;
            int lo = hi >= 0 ? hex_value(raw[i + 2]) : -1;
            if (lo < 0) return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (c == '/' || c == '\0') return false;
        *out += c;
    }
    return *out != "." && *out != "..";
}

}  // namespace

bool split_share_path(const std::string& raw_path, std::vector<std::string>* segments,
                      bool* folder_form) {
    segments->clear();
    *folder_form = !raw_path.empty() && raw_path.back() == '/';
    if (raw_path.empty() || raw_path[0] != '/' || raw_path.size() > longest_share_path)
        return false;
    size_t start = 1;
    while (start <= raw_path.size()) {
        size_t end = raw_path.find('/', start);
        if (end == std::string::npos) end = raw_path.size();
        std::string segment;
        if (end > start) {
            if (!decode_segment(raw_path.substr(start, end - start), &segment)) return false;
            segments->push_back(segment);
        }
        start = end + 1;
    }
    return true;
}

namespace {

struct media_type {
    const char* extension;
    const char* type;
};

const media_type media_types[] = {
    {"3gp", "video/3gpp"},
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"ass", "text/x-ssa"},
    {"avi", "video/x-msvideo"},
    {"epub", "application/epub+zip"},
    {"flac", "audio/flac"},
    {"flv", "video/x-flv"},
    {"gif", "image/gif"},
    {"iso", "application/x-iso9660-image"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"m2ts", "video/mp2t"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/x-m4v"},
    {"mka", "audio/x-matroska"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"nfo", "text/plain"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/opus"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"rar", "application/vnd.rar"},
    {"srt", "application/x-subrip"},
    {"ssa", "text/x-ssa"},
    {"sub", "text/plain"},
    {"ts", "video/mp2t"},
    {"txt", "text/plain"},
    {"vtt", "text/vtt"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"wmv", "video/x-ms-wmv"},
    {"zip", "application/zip"},
};

}  // namespace

const char* content_type_for(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const media_type& m : media_types)
        if (ext == m.extension) return m.type;
    return "application/octet-stream";
}
