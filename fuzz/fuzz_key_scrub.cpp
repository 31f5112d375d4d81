// hvdl's key scrubber: whatever surrounds it, no spelling of the key survives, whole or as what a
// cut leaves of it (raw, in either letter case, percent-encoded once or twice in either
// hexadecimal case, JSON-escaped, split by tabs, line feeds and carriage returns); the text keeps
// its length, stays UTF-8 when it was, and a JSON text scrubbed string by string decodes to the
// scrubbed strings.
//
// Input: one byte for the key's length (4 to 35) and its bytes, printable ASCII; eight bytes
// that spell each of the key's bytes; one byte that cuts the key (none, left or right); then the
// text before and after the key, separated by a 0x1E byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/key_scrub.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "key_scrub: %s\n", what);
    std::abort();
}

struct reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

// Byte `c` as `how` spells it: as it is or in the other letter case, %XX in either case, %25XX,
// or a JSON \uXXXX; then, now and again, a separator after it.
std::string spelt(char c, unsigned how, bool last) {
    char buf[16];
    std::string out;
    switch (how % 6) {
        case 0: out = c; break;
        case 1:
            out = (c >= 'a' && c <= 'z') ? char(c - 32) : (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "%%%02X", (unsigned char)c);
            out = buf;
            break;
        case 3:
            std::snprintf(buf, sizeof buf, "%%%02x", (unsigned char)c);
            out = buf;
            break;
        case 4:
            std::snprintf(buf, sizeof buf, "%%25%02X", (unsigned char)c);
            out = buf;
            break;
        default:
            if (c == '/' && (how & 8))
                out = "\\/";
            else {
                std::snprintf(buf, sizeof buf, (how & 8) ? "\\u%04X" : "\\u%04x", (unsigned char)c);
                out = buf;
            }
    }
    if (!last && (how & 0x30) == 0x30) {
        static const char* const separators[] = {"\t",  "\n",  "\r",  "\r\n",
                                                 "\\n", "%09", "\\t", "%0A"};
        out += separators[(how >> 6) & 7];
    }
    return out;
}

bool utf8_ok(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// `s` as a JSON string literal: quotation mark, backslash and controls escaped.
std::string json_quoted(const std::string& s) {
    std::string out = "\"";
    char buf[8];
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += char(c);
    }
    return out + "\"";
}

// The JSON string literal that begins `s` (its quotation mark) decoded, every escape in it one
// of those json_quoted() writes or an asterisk.
std::string json_unquoted(const std::string& s) {
    std::string out;
    for (size_t i = 1; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        ++i;
        if (s[i] == 'u') {
            out += char(std::strtol(s.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
        } else
            out += s[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, size};
    size_t k = 4 + in.byte() % 32;
    std::string key;
    for (size_t i = 0; i < k; ++i) key += char(0x21 + in.byte() % 94);  // no blank: never trimmed
    uint64_t hows = 0;
    for (int i = 0; i < 8; ++i) hows = (hows << 8) | in.byte();
    uint8_t cut = in.byte();
    std::string rest(reinterpret_cast<const char*>(in.p), in.n);
    size_t split = rest.find('\x1e');
    std::string before = rest.substr(0, split),
                after = split == std::string::npos ? "" : rest.substr(split + 1);

    // The whole key, or what a cut of it leaves: 8 bytes or more of its start or its end.
    std::string piece = key;
    if (k > 8 && cut % 3 == 1) piece = key.substr(cut % (k - 7));
    if (k > 8 && cut % 3 == 2) piece = key.substr(0, 8 + cut % (k - 7));
    std::string form;
    for (size_t i = 0; i < piece.size(); ++i) {
        form += spelt(piece[i], static_cast<unsigned>(hows), i + 1 == piece.size());
        hows = (hows >> 7) | (hows << 57);
    }

    const std::string text = before + form + after;
    const std::string out = without_key(text, key);
    check(out.size() == text.size(), "the length changed");
    for (size_t i = before.size(); i < before.size() + form.size(); ++i)
        check(out[i] == '*', "a spelling of the key survived");
    for (size_t i = 0; i < text.size(); ++i)
        check(out[i] == text[i] || out[i] == '*', "a byte became something other than '*'");
    if (utf8_ok(text)) check(utf8_ok(out), "the text is no longer UTF-8");

    // Within a JSON text, the same string scrubbed as its decoded text.
    const std::string json = "{\"error\":" + json_quoted(text) + ",\"exit\":3}";
    const std::string scrubbed = json_without_key(json, key);
    const std::string tail = ",\"exit\":3}";
    check(scrubbed.compare(0, 9, "{\"error\":") == 0 && scrubbed.size() >= tail.size() &&
              scrubbed.compare(scrubbed.size() - tail.size(), tail.size(), tail) == 0,
          "the JSON text around the string changed");
    check(json_unquoted(scrubbed.substr(9)) == out, "the JSON string is not the scrubbed text");
    return 0;
}
