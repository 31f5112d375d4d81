#include "terminal/key_scrub.h"

#include <algorithm>
#include <cstdint>

namespace {

// A key this short would mask ordinary words; the plug-in does not look for it either.
constexpr std::size_t shortest_key = 4;
// A cut message leaves a piece of the key. Eight bytes equal to eight of a key's do not come
// about by chance, while shorter pieces ("http", "conn") are ordinary text far more often, and
// leave most of the key to be guessed anyway.
constexpr std::size_t shortest_piece = 8;
// Percent-encoding applied this many times over is still read; beyond, nothing decodes it.
constexpr int encoding_levels = 4;
// Text bytes one reading may take: a surrogate pair's two \uXXXX escapes.
constexpr std::size_t longest_reading = 12;

// One way to read the text at a position: the bytes it stands for and the text it takes.
struct reading {
    std::size_t len;
    unsigned char bytes[4];
    std::size_t count;
};
// The plain byte, four levels of percent-encoding and one JSON escape.
constexpr std::size_t most_readings = 1 + encoding_levels + 1;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_separator(const reading& r) {
    return r.count == 1 && (r.bytes[0] == '\t' || r.bytes[0] == '\n' || r.bytes[0] == '\r');
}

// The four hexadecimal digits at `s` + `at` (within `n`) as a number, or -1.
long hex4(const char* s, std::size_t n, std::size_t at) {
    if (at + 4 > n) return -1;
    long v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        int h = hex_value(s[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

std::size_t utf8_encode(uint32_t cp, unsigned char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// The JSON escape at `s` + `at` (a backslash) as the bytes it stands for, or count 0 when none
// stands there. A lone surrogate stands for no character.
reading json_escape(const char* s, std::size_t n, std::size_t at) {
    reading r{2, {0}, 1};
    if (at + 1 >= n) return {0, {0}, 0};
    switch (s[at + 1]) {
        case '"':
        case '\\':
        case '/': r.bytes[0] = static_cast<unsigned char>(s[at + 1]); return r;
        case 'b': r.bytes[0] = '\b'; return r;
        case 'f': r.bytes[0] = '\f'; return r;
        case 'n': r.bytes[0] = '\n'; return r;
        case 'r': r.bytes[0] = '\r'; return r;
        case 't': r.bytes[0] = '\t'; return r;
        case 'u': break;
        default: return {0, {0}, 0};
    }
    long cp = hex4(s, n, at + 2);
    r.len = 6;
    if (cp >= 0xD800 && cp < 0xDC00) {
        long low = at + 7 < n && s[at + 6] == '\\' && s[at + 7] == 'u' ? hex4(s, n, at + 8) : -1;
        if (low < 0xDC00 || low > 0xDFFF) return {0, {0}, 0};
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        r.len = 12;
    } else if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) {
        return {0, {0}, 0};
    }
    r.count = utf8_encode(static_cast<uint32_t>(cp), r.bytes);
    return r;
}

// Every reading of the text at `s` + `q` (within `n`) into `out`; returns how many.
std::size_t readings_at(const char* s, std::size_t n, std::size_t q, reading* out) {
    std::size_t c = 0;
    out[c++] = {1, {static_cast<unsigned char>(s[q])}, 1};
    if (s[q] == '%') {
        // "%2541" is "%41" encoded once more: each level that decodes to "%" may go on.
        std::size_t at = q + 1;
        for (int level = 0; level < encoding_levels && at + 1 < n; ++level) {
            int hi = hex_value(s[at]), lo = hex_value(s[at + 1]);
            if (hi < 0 || lo < 0) break;
            at += 2;
            unsigned char v = static_cast<unsigned char>(hi * 16 + lo);
            out[c++] = {at - q, {v}, 1};
            if (v != '%') break;
        }
    }
    if (s[q] == '\\') {
        reading r = json_escape(s, n, q);
        if (r.count > 0) out[c++] = r;
    }
    return c;
}

// True when the bytes `r` stands for are the key's from `j` on, letters in either case.
bool spells(const std::string& key, std::size_t j, const reading& r) {
    if (j + r.count > key.size()) return false;
    for (std::size_t i = 0; i < r.count; ++i)
        if (fold(r.bytes[i]) != fold(static_cast<unsigned char>(key[j + i]))) return false;
    return true;
}

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n";
    std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The runs that start at one position of the text, followed through every reading at once.
class run_reader {
public:
    run_reader(const char* s, std::size_t n, const std::string& key)
        : s_(s),
          n_(n),
          key_(key),
          least_(std::min(key.size(), shortest_piece)),
          slots_(window, std::vector<std::size_t>(key.size(), none)),
          live_(window, 0) {}

    // The end of the longest run that starts at `p`, or `p` when none does.
    std::size_t longest_from(std::size_t p) {
        std::size_t end = p;
        // A run begins at the key's first byte, or at any byte that leaves a whole piece after
        // it; each state keeps, for the key's byte a run has come to, the earliest byte it began
        // at, which gives the longest run there.
        for (std::size_t j = 0; j + least_ <= key_.size(); ++j) note(p, j, j);
        reading rs[most_readings];
        for (std::size_t q = p; q < n_ && alive_ > 0; ++q) {
            std::vector<std::size_t>& at = slots_[q % window];
            if (live_[q % window] == 0) continue;
            std::size_t nr = readings_at(s_, n_, q, rs);
            for (std::size_t j = 0; j < key_.size(); ++j) {
                std::size_t from = at[j];
                if (from == none) continue;
                at[j] = none;
                for (std::size_t i = 0; i < nr; ++i) {
                    const reading& r = rs[i];
                    // A separator inside a run is read past; one before its first byte is not
                    // part of it.
                    if (q > p && is_separator(r)) note(q + r.len, j, from);
                    if (!spells(key_, j, r)) continue;
                    std::size_t next = j + r.count;
                    // What a cut leaves of the key is its start or its end.
                    bool remnant = from == 0 || next == key_.size();
                    if (remnant && next - from >= least_) end = std::max(end, q + r.len);
                    if (next < key_.size()) note(q + r.len, next, from);
                }
            }
            alive_ -= live_[q % window];
            live_[q % window] = 0;
        }
        forget_beyond_text();
        return end;
    }

private:
    static constexpr std::size_t none = SIZE_MAX;
    static constexpr std::size_t window = longest_reading + 1;

    // Runs that reached the end of the text with the key unfinished.
    void forget_beyond_text() {
        for (std::size_t w = 0; w < window && alive_ > 0; ++w) {
            if (live_[w] == 0) continue;
            std::fill(slots_[w].begin(), slots_[w].end(), none);
            alive_ -= live_[w];
            live_[w] = 0;
        }
    }

    void note(std::size_t q, std::size_t j, std::size_t from) {
        std::size_t& slot = slots_[q % window][j];
        if (slot == none) {
            ++live_[q % window];
            ++alive_;
        }
        slot = std::min(slot, from);
    }

    const char* s_;
    std::size_t n_;
    const std::string& key_;
    std::size_t least_;
    // States by the text position they stand at, modulo the window: no reading reaches further.
    std::vector<std::vector<std::size_t>> slots_;
    std::vector<std::size_t> live_;
    std::size_t alive_ = 0;
};

std::string s_key;

}  // namespace

std::vector<bool> key_runs(const char* s, std::size_t n, const std::string& raw_key) {
    std::vector<bool> masked(n, false);
    // The blanks around a key are no part of what a server echoes of it.
    const std::string key = trimmed(raw_key);
    if (key.size() < shortest_key) return masked;
    run_reader runs(s, n, key);
    for (std::size_t p = 0; p < n; ++p) {
        std::size_t end = runs.longest_from(p);
        if (end == p) continue;
        // A run that begins or ends inside a character takes all of it, so the text stays UTF-8.
        std::size_t start = p, lead = p;
        while (lead > 0 && is_continuation(s[lead]) && p - lead < 3) --lead;
        if (static_cast<unsigned char>(s[lead]) >= 0xC0) start = lead;
        while (end < n && is_continuation(s[end])) ++end;
        std::fill(masked.begin() + static_cast<std::ptrdiff_t>(start),
                  masked.begin() + static_cast<std::ptrdiff_t>(end), true);
    }
    return masked;
}

std::string without_key(std::string text, const std::string& key) {
    std::vector<bool> masked = key_runs(text.data(), text.size(), key);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (masked[i]) text[i] = '*';
    return text;
}

bool holds_key(const std::string& text, const std::string& key) {
    std::vector<bool> masked = key_runs(text.data(), text.size(), key);
    return std::find(masked.begin(), masked.end(), true) != masked.end();
}

std::string json_without_key(const std::string& json, const std::string& key) {
    struct unit {
        std::size_t at, len;       // in `json`
        std::size_t first, count;  // in the decoded string
    };
    std::string out;
    out.reserve(json.size());
    const char* s = json.data();
    const std::size_t n = json.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] != '"') {
            out += s[i++];
            continue;
        }
        out += s[i++];
        std::string decoded;
        std::vector<unit> units;
        while (i < n && s[i] != '"') {
            reading r = s[i] == '\\' ? json_escape(s, n, i) : reading{0, {0}, 0};
            if (r.count == 0) r = {1, {static_cast<unsigned char>(s[i])}, 1};
            units.push_back({i, r.len, decoded.size(), r.count});
            decoded.append(reinterpret_cast<const char*>(r.bytes), r.count);
            i += r.len;
        }
        std::vector<bool> masked = key_runs(decoded.data(), decoded.size(), key);
        for (const unit& u : units) {
            auto first = masked.begin() + static_cast<std::ptrdiff_t>(u.first);
            if (std::find(first, first + static_cast<std::ptrdiff_t>(u.count), true) !=
                first + static_cast<std::ptrdiff_t>(u.count))
                out.append(u.count, '*');
            else
                out.append(json, u.at, u.len);
        }
        if (i < n) out += s[i++];
    }
    return out;
}

void remember_key(const std::string& key) { s_key = key; }

const std::string& remembered_key() { return s_key; }
