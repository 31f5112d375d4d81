// The results table both benchmark programs print: one row per figure, always a ratio to a
// baseline measured in the same run.
#ifndef HVDL_BENCH_TABLE_H
#define HVDL_BENCH_TABLE_H

#include <string>

namespace bench {

void print_table_header();

// `met` is "yes", "no" or "" (no goal). `result` is the figure as text, such as "1.42x".
void print_row(const std::string& figure, const std::string& measured, const std::string& baseline,
               const std::string& result, const std::string& goal, const std::string& met);

std::string fmt(const char* format, double v);

}  // namespace bench

#endif  // HVDL_BENCH_TABLE_H
