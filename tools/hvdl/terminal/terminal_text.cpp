#include "terminal/terminal_text.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// One character of a UTF-8 text: its code point and its length in bytes. An ill-formed
// sequence is its longest start that could still have become a character (at least one byte),
// so a cut or broken character costs one replacement, not one per byte.
struct utf8_char {
    char32_t code;
    size_t length;
    bool well_formed;
};

utf8_char next_char(const std::string& s, size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80) return {lead, 1, true};
    size_t more;
    char32_t code;
    // The range of the second byte excludes overlong forms, surrogates and code points above
    // U+10FFFF, which leaves exactly the well-formed sequences.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0xFFFD, 1, false};
    }
    size_t length = 1;
    for (; more > 0; --more, ++length) {
        if (at + length >= s.size()) return {0xFFFD, length, false};
        const auto next = static_cast<unsigned char>(s[at + length]);
        if (next < low || next > high) return {0xFFFD, length, false};
        low = 0x80;
        high = 0xBF;
        code = code << 6 | (next & 0x3F);
    }
    return {code, length, true};
}

bool is_c0_or_del(char32_t c) { return c < 0x20 || c == 0x7F; }

// Format characters that take no room and show nothing, so that "Movie\u200b.mkv" would pass
// for "Movie.mkv": the zero-width space, the soft hyphen, the word joiner and the invisible
// mathematical operators after it, the Mongolian vowel separator and the byte order mark. The
// zero-width joiner and non-joiner stay: emoji sequences and several scripts need them.
bool is_invisible_format(char32_t c) {
    return c == 0x00AD || c == 0x180E || c == 0x200B || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// Characters beyond ASCII that a terminal acts on instead of showing: the C1 controls (U+009B
// starts a control sequence on many terminals), the bidi controls that reorder what follows,
// and the line and paragraph separators.
bool is_invisible_control(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
           c == 0x2029 || is_invisible_format(c);
}

void append_escape(std::string& out, const char* format, char32_t c) {
    char text[12];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(c));
    out += text;
}

const char* const replacement_char = "\xEF\xBF\xBD";

// Widths come from the C library's tables for UTF-8, read under a locale of our own so that
// they hold whatever the user's LANG says. Without a UTF-8 locale every character counts one.
locale_t utf8_locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

size_t char_width(char32_t c) {
    int w = wcwidth(static_cast<wchar_t>(c));
    // Characters the tables do not know are drawn by terminals as one cell.
    return w < 0 ? 1 : static_cast<size_t>(w);
}

const char32_t zero_width_joiner = 0x200D;

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Pictographs that a zero-width joiner binds into one emoji: the symbol and dingbat blocks and
// the emoji planes.
bool is_pictograph(char32_t c) {
    return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF);
}

// The most bytes one cell keeps. The longest emoji sequences take about 40, text a few; a name
// of one letter and a megabyte of combining marks keeps its letter and the first marks.
const size_t cell_byte_limit = 64;

// One cell of a text as a terminal draws it: a character and everything that joins it (combining
// marks and other zero-width characters, the pictographs a zero-width joiner binds, the second
// half of a flag), `length` bytes in all, of which the first `kept` are shown.
struct text_cell {
    size_t length;
    size_t kept;
    size_t width;
};

// The cell at `at`; `widths` tells whether the width tables are in force (else every character
// is a cell of one column).
text_cell next_cell(const std::string& s, size_t at, bool widths) {
    utf8_char first = next_char(s, at);
    text_cell cell{first.length, first.length, widths ? char_width(first.code) : 1};
    if (!widths) return cell;
    bool flag_open = is_regional_indicator(first.code);
    bool emoji = is_pictograph(first.code);
    bool after_joiner = false, cut = false;
    while (at + cell.length < s.size()) {
        utf8_char c = next_char(s, at + cell.length);
        if (flag_open && is_regional_indicator(c.code)) {
            // Terminals draw a pair of regional indicators as one flag, two columns wide.
            cell.width = 2;
        } else if (after_joiner && emoji && is_pictograph(c.code)) {
            // Pictographs bound by a joiner are one emoji, drawn two columns wide.
            cell.width = std::max<size_t>(cell.width, 2);
        } else if (!c.well_formed || c.code < 0xA0 || char_width(c.code) != 0) {
            break;
        }
        flag_open = false;
        after_joiner = c.code == zero_width_joiner;
        cut = cut || cell.kept + c.length > cell_byte_limit;
        if (!cut) cell.kept += c.length;
        cell.length += c.length;
    }
    return cell;
}

// Runs `per_cell(shown text, width)` over the cells of `s` with the width tables in force.
template <class PerCell>
void for_each_cell(const std::string& s, PerCell per_cell) {
    locale_t loc = utf8_locale();
    bool widths = loc != static_cast<locale_t>(0);
    locale_t previous = widths ? uselocale(loc) : static_cast<locale_t>(0);
    for (size_t at = 0; at < s.size();) {
        text_cell c = next_cell(s, at, widths);
        if (!per_cell(s.substr(at, c.kept), c.width)) break;
        at += c.length;
    }
    if (previous != static_cast<locale_t>(0)) uselocale(previous);
}

// `s` with every cell cut to its first cell_byte_limit bytes.
std::string bounded_cells(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for_each_cell(s, [&out](const std::string& c, size_t) {
        out += c;
        return true;
    });
    return out;
}

}  // namespace

std::string terminal_safe(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        utf8_char c = next_char(s, at);
        if (!c.well_formed)
            out += replacement_char;
        else if (is_c0_or_del(c.code))
            append_escape(out, "\\x%02x", c.code);
        else if (is_invisible_control(c.code))
            append_escape(out, "\\u%04x", c.code);
        else
            out.append(s, at, c.length);
        at += c.length;
    }
    return bounded_cells(out);
}

std::string json_terminal_safe(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (size_t at = 0; at < json.size();) {
        utf8_char c = next_char(json, at);
        // Tab, line feed and carriage return may stand between tokens; every other control is
        // only allowed inside a string, where its escape means the same.
        bool json_space = c.code == '\t' || c.code == '\n' || c.code == '\r';
        if (!c.well_formed)
            out += "\\ufffd";
        else if ((is_c0_or_del(c.code) && !json_space) || is_invisible_control(c.code))
            append_escape(out, "\\u%04x", c.code);
        else
            out.append(json, at, c.length);
        at += c.length;
    }
    return out;
}

size_t display_width(const std::string& s) {
    size_t total = 0;
    for_each_cell(s, [&total](const std::string&, size_t width) {
        total += width;
        return true;
    });
    return total;
}

std::string cut_to_width(const std::string& s, size_t columns) {
    if (display_width(s) <= columns) return s;
    if (columns == 0) return "";
    const size_t room = columns - 1;  // the ellipsis takes the last column
    std::string out;
    size_t used = 0;
    for_each_cell(s, [&](const std::string& c, size_t width) {
        if (used + width > room) return false;
        out += c;
        used += width;
        return true;
    });
    return out + "\xE2\x80\xA6";
}

size_t terminal_columns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* env = std::getenv("COLUMNS")) {
        char* end = nullptr;
        unsigned long n = std::strtoul(env, &end, 10);
        if (end != env && *end == '\0' && n > 0 && n < 100000) return n;
    }
    return 80;
}

size_t output_columns() { return isatty(STDOUT_FILENO) == 1 ? terminal_columns(STDOUT_FILENO) : 0; }

namespace {

// Characters that take no room on screen, and so would hide in a file name.
bool is_zero_width(char32_t c) {
    return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

std::string file_name_from(const std::string& s, size_t max_bytes) {
    std::string out;
    for (size_t at = 0; at < s.size();) {
        utf8_char c = next_char(s, at);
        std::string piece = s.substr(at, c.length);
        at += c.length;
        if (!c.well_formed)
            piece = replacement_char;
        else if (c.code == '/' || is_c0_or_del(c.code) || (c.code >= 0x80 && c.code <= 0x9F))
            piece = "_";
        else if (is_invisible_control(c.code) || is_zero_width(c.code))
            continue;
        if (out.empty() && (piece == "-" || piece == ".")) continue;
        if (out.size() + piece.size() > max_bytes) break;
        out += piece;
    }
    return out;
}

}  // namespace

std::string safe_file_name(const std::string& name, const std::string& fallback, size_t max_bytes) {
    std::string safe = file_name_from(name, max_bytes);
    if (safe.empty()) safe = file_name_from(fallback, max_bytes);
    return safe.empty() ? std::string("download").substr(0, max_bytes) : safe;
}

std::vector<std::string> safe_path_segments(const std::string& name, const std::string& fallback,
                                            size_t max_bytes) {
    std::vector<std::string> out;
    for (size_t at = 0; at <= name.size();) {
        size_t slash = std::min(name.find('/', at), name.size());
        std::string safe = file_name_from(name.substr(at, slash - at), max_bytes);
        if (!safe.empty()) out.push_back(safe);
        at = slash + 1;
    }
    if (out.empty()) out.push_back(safe_file_name("", fallback, max_bytes));
    return out;
}
