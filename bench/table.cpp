/*
 * Prints benchmark results to standard output as a Markdown table, the header first and then row
 * by row.
 */
#include "table.h"

#include <cstdio>

namespace bench {

void print_table_header() {
    std::printf("\n| # | Measured | Baseline | Result | Goal | Met |\n");
    std::printf("|---|---|---|---|---|---|\n");
}

// Cells go out unescaped, so a '|' inside one would split it.
void print_row(const std::string& figure, const std::string& measured, const std::string& baseline,
               const std::string& result, const std::string& goal, const std::string& met) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(),
                baseline.c_str(), result.c_str(), goal.empty() ? "-" : goal.c_str(),
                met.empty() ? "-" : met.c_str());
    // Shows a finished row at once, even through a pipe.
    std::fflush(stdout);
}

// `format` must consume exactly one double; text beyond 63 characters is cut.
std::string fmt(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

}  // namespace bench
