// render.h: how the reference host shows things to a person: sizes, durations, aligned tables,
// and the JSON texts it hands to the plug-in.
#ifndef HVDL_RENDER_H
#define HVDL_RENDER_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// "512 B", "1.5 KiB", "2.3 GiB"; "-" for a negative (unknown) size.
std::string human_size(int64_t bytes);

// "12 days 3 h", "5 h 20 min", "42 s".
std::string human_duration(int64_t seconds);

// Writes `rows` with every column padded to its widest cell; the first row is the header.
void print_table(std::ostream& os, const std::vector<std::vector<std::string>>& rows);

// `s` as a JSON string literal, quotes included.
std::string json_quote(const std::string& s);

#endif  // HVDL_RENDER_H
