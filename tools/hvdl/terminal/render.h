// render.h: how the reference host shows things to a person or a script: sizes, durations,
// tables, and the JSON texts it hands to the plug-in.
#ifndef HVDL_RENDER_H
#define HVDL_RENDER_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// "512 B", "1.5 KiB", "2.3 GiB"; "-" for a negative (unknown) size. A size that would round to
// 1024 of one unit is shown in the next: 1048575 bytes read "1.0 MiB", not "1024.0 KiB".
std::string human_size(int64_t bytes);

// "12 days 3 h", "5 h 20 min", "42 s".
std::string human_duration(int64_t seconds);

// A size or a duration as a table cell: in human units for a person (`width` > 0, a terminal's
// table), exact for a script (bytes, seconds); "-" when unknown (negative).
std::string size_cell(int64_t bytes, size_t width);
std::string duration_cell(int64_t seconds, size_t width);

// A running clock for progress lines: "0:07", "12:34", "1:02:03".
std::string elapsed_clock(int64_t seconds);

// How one column of a table gives way when a terminal is too narrow for it.
struct column_rule {
    bool right = false;  // a column of numbers, aligned to the right
    // Cut with an ellipsis, but not below this many columns while others can still give way;
    // 0: never cut.
    size_t cut_to = 0;
    // Left out, the highest rank first, once every cut column is down to `cut_to`; 0: kept.
    int drop = 0;
};

// Rows of cells for print_table. Cells may hold anything: the table shows them terminal-safe.
struct text_table {
    std::vector<std::string> header;  // the column titles; empty: none
    std::vector<std::vector<std::string>> rows;
    std::vector<column_rule> columns;  // a column without a rule is kept whole, left-aligned
    // The terminal's width in display columns; 0 when the output is no terminal.
    size_t width = 0;
};

// On a terminal (`width` set): every column padded to its widest cell in display columns, the
// header first, and every line within the width: cut columns give way first, then columns are
// dropped, never wrapped (at 20 columns and up). Otherwise, for a script: one line per row, its
// cells separated by a tab, no header, no padding and nothing cut. A cell never holds a tab or a
// line break, since terminal-safe text writes them as escapes.
void print_table(std::ostream& os, const text_table& t);

// `text` broken into lines of at most `width` columns at spaces, every line begun with
// `indent`.
std::string wrap_text(const std::string& text, size_t width, const std::string& indent = "");

// `s` as a JSON string literal, quotes included.
std::string json_quote(const std::string& s);

#endif  // HVDL_RENDER_H
