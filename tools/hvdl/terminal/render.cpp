#include "terminal/render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "terminal/terminal_text.h"

std::string human_size(int64_t bytes) {
    if (bytes < 0) return "-";
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    const size_t last = sizeof units / sizeof units[0] - 1;
    double v = static_cast<double>(bytes) / 1024.0;
    size_t u = 0;
    char text[32];
    // The unit is chosen by the shown, rounded figure, so no size ever reads "1024.0 KiB".
    for (;;) {
        std::snprintf(text, sizeof text, "%.1f", v);
        if (u == last || std::strtod(text, nullptr) < 1024.0) break;
        v /= 1024.0;
        ++u;
    }
    return std::string(text) + " " + units[u];
}

std::string human_duration(int64_t seconds) {
    if (seconds < 0) return "-";
    int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    if (days > 0) return std::to_string(days) + " days " + std::to_string(hours) + " h";
    if (hours > 0) return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
    if (minutes > 0) return std::to_string(minutes) + " min";
    return std::to_string(seconds) + " s";
}

std::string size_cell(int64_t bytes, size_t width) {
    if (width > 0) return human_size(bytes);
    return bytes < 0 ? "-" : std::to_string(bytes);
}

std::string duration_cell(int64_t seconds, size_t width) {
    if (width > 0) return human_duration(seconds);
    return seconds < 0 ? "-" : std::to_string(seconds);
}

std::string elapsed_clock(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    long long h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", m, s);
    return text;
}

namespace {

const size_t column_gap = 2;

using cells = std::vector<std::vector<std::string>>;

column_rule rule_of(const text_table& t, size_t column) {
    return column < t.columns.size() ? t.columns[column] : column_rule{};
}

size_t line_width(const std::vector<size_t>& widths) {
    size_t total = 0;
    for (size_t w : widths) total += w;
    return widths.empty() ? 0 : total + column_gap * (widths.size() - 1);
}

// Narrows the cut columns among `kept`, the rightmost first, down to their floors (as a last
// resort down to one column) until a line fits. True when it then fits.
bool give_way(const text_table& t, const std::vector<size_t>& kept, std::vector<size_t>& widths,
              bool last_resort) {
    for (size_t k = kept.size(); k-- > 0;) {
        size_t total = line_width(widths);
        if (total <= t.width) return true;
        column_rule r = rule_of(t, kept[k]);
        if (r.cut_to == 0) continue;
        size_t floor = last_resort ? 1 : std::min(r.cut_to, widths[k]);
        size_t excess = total - t.width;
        widths[k] = std::max(floor, widths[k] > excess ? widths[k] - excess : 0);
    }
    return line_width(widths) <= t.width;
}

// The columns a line shows (`kept`) and their widths: every column at its widest cell when
// that fits; else the cut columns give way, and while that is not enough the droppable columns
// go one by one, each drop giving the cut columns their room back.
void fit_to_width(const text_table& t, const std::vector<size_t>& natural,
                  std::vector<size_t>& kept, std::vector<size_t>& widths) {
    for (size_t c = 0; c < natural.size(); ++c) kept.push_back(c);
    for (;;) {
        widths.clear();
        for (size_t c : kept) widths.push_back(natural[c]);
        if (give_way(t, kept, widths, false)) return;
        auto next = kept.end();
        for (auto k = kept.begin(); k != kept.end(); ++k)
            if (rule_of(t, *k).drop > 0 &&
                (next == kept.end() || rule_of(t, *k).drop > rule_of(t, *next).drop))
                next = k;
        if (next == kept.end()) break;
        kept.erase(next);
    }
    give_way(t, kept, widths, true);
}

void print_aligned(std::ostream& os, const text_table& t, const cells& shown) {
    std::vector<size_t> natural;
    for (const auto& row : shown)
        for (size_t c = 0; c < row.size(); ++c) {
            if (natural.size() <= c) natural.push_back(0);
            natural[c] = std::max(natural[c], display_width(row[c]));
        }
    std::vector<size_t> kept, widths;
    fit_to_width(t, natural, kept, widths);
    for (const auto& row : shown) {
        std::string line;
        for (size_t k = 0; k < kept.size() && kept[k] < row.size(); ++k) {
            std::string cell = cut_to_width(row[kept[k]], widths[k]);
            std::string pad(widths[k] - display_width(cell), ' ');
            bool right = rule_of(t, kept[k]).right;
            bool last = k + 1 == kept.size() || kept[k + 1] >= row.size();
            if (right) line += pad;
            line += cell;
            if (!right && !last) line += pad;
            if (!last) line += std::string(column_gap, ' ');
        }
        os << line << '\n';
    }
}

}  // namespace

void print_table(std::ostream& os, const text_table& t) {
    if (t.width == 0) {
        for (const auto& row : t.rows) {
            std::string line;
            for (size_t c = 0; c < row.size(); ++c)
                line += (c > 0 ? "\t" : "") + terminal_safe(row[c]);
            os << line << '\n';
        }
        return;
    }
    cells shown;
    if (!t.header.empty()) shown.push_back(t.header);
    shown.insert(shown.end(), t.rows.begin(), t.rows.end());
    for (auto& row : shown)
        for (std::string& cell : row) cell = terminal_safe(cell);
    print_aligned(os, t, shown);
}

std::string json_quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string wrap_text(const std::string& text, size_t width, const std::string& indent) {
    std::string out, line = indent;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = indent;
        }
        if (line.size() > indent.size()) line += ' ';
        line += word;
        i = end + 1;
    }
    return out + line;
}
