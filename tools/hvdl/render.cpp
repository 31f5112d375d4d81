#include "render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "terminal_text.h"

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
        // 1048524 bytes print as "1023.9" and stay in KiB; 1048525 bytes would print as "1024.0",
        // so they are divided once more and read "1.0 MiB". The test on last keeps u inside the
        // unit table.
        if (u == last || std::strtod(text, nullptr) < 1024.0) break;
        v /= 1024.0;
        ++u;
    }
    return std::string(text) + " " + units[u];
}

std::string human_duration(int64_t seconds) {
    if (seconds < 0) return "-";
    // Smaller units are dropped, not rounded: 277200 seconds are 3 days and 18000 seconds over,
    // shown as "3 days 5 h".
    int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    if (days > 0) return std::to_string(days) + " days " + std::to_string(hours) + " h";
    if (hours > 0) return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
    if (minutes > 0) return std::to_string(minutes) + " min";
    return std::to_string(seconds) + " s";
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

size_t line_width(const std::vector<size_t>& widths) {
    // Gaps stand between columns only: widths 5, 8 and 3 make 16 + 2 * 2 = 20. The empty case is
    // apart because size() - 1 would wrap around.
    size_t total = 0;
    for (size_t w : widths) total += w;
    return widths.empty() ? 0 : total + column_gap * (widths.size() - 1);
}

// Narrows the shrinkable column until a line fits, but never below its header's width, and
// cuts that column's cells to the new width.
void fit_to_width(const text_table& t, cells& shown, std::vector<size_t>& widths) {
    if (t.shrinkable < 0 || t.max_width == 0) return;
    const auto c = static_cast<size_t>(t.shrinkable);
    if (c >= widths.size() || line_width(widths) <= t.max_width) return;
    size_t excess = line_width(widths) - t.max_width;
    size_t floor = shown.empty() || shown[0].size() <= c ? 1 : display_width(shown[0][c]);
    widths[c] = std::max(floor, widths[c] > excess ? widths[c] - excess : 0);
    for (auto& row : shown)
        if (c < row.size()) row[c] = cut_to_width(row[c], widths[c]);
}

}  // namespace

void print_table(std::ostream& os, const text_table& t) {
    cells shown;
    std::vector<size_t> widths;
    for (const auto& row : t.rows) {
        shown.emplace_back();
        for (size_t c = 0; c < row.size(); ++c) {
            shown.back().push_back(terminal_safe(row[c]));
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], display_width(shown.back().back()));
        }
    }
    fit_to_width(t, shown, widths);
    for (const auto& row : shown) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            std::string pad(widths[c] - display_width(row[c]), ' ');
            bool right = std::find(t.right_aligned.begin(), t.right_aligned.end(), c) !=
                         t.right_aligned.end();
            bool last = c + 1 == row.size();
            if (right) line += pad;
            line += row[c];
            if (!right && !last) line += pad;
            if (!last) line += std::string(column_gap, ' ');
        }
        os << line << '\n';
    }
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
