// render.h: how the reference host shows things to a person: sizes, durations, aligned tables,
// and the JSON texts it hands to the plug-in.
#ifndef HVDL_RENDER_H
#define HVDL_RENDER_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// "512 B", "1.5 KiB", "2.3 GiB"; "-" for a negative (unknown) size. A size that would round to
// 1024 of one unit is shown in the next: 1048575 bytes read "1.0 MiB", not "1024.0 KiB".
std::string human_size(int64_t bytes);

// "12 days 3 h", "5 h 20 min", "42 s".
std::string human_duration(int64_t seconds);

// A running clock for progress lines: "0:07", "12:34", "1:02:03".
std::string elapsed_clock(int64_t seconds);

// Rows of cells for print_table. Cells may hold anything: the table shows them terminal-safe.
struct text_table {
    std::vector<std::vector<std::string>> rows;  // the first row is the header, if any
    std::vector<size_t> right_aligned;           // columns of numbers
    // The column that gives way, cut with an ellipsis, when a line would not fit `max_width`.
    int shrinkable = -1;
    size_t max_width = 0;  // display columns a line may take; 0 = no limit (piped output)
};

// Writes the table with every column padded to its widest cell in display columns. When the
// shrinkable column is given, it is narrowed (never below its header) until lines fit.
void print_table(std::ostream& os, const text_table& t);

// `s` as a JSON string literal, quotes included.
std::string json_quote(const std::string& s);

#endif  // HVDL_RENDER_H
