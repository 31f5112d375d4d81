// The shared library and its twins (bench/twins/): builds in which one hand-tuned routine is
// replaced by a simpler one. Each is loaded from its own file, privately, so the library and
// its twins can run the same calls side by side in one process.
#ifndef HVDL_BENCH_TWINS_H
#define HVDL_BENCH_TWINS_H

#include <string>
#include <vector>

#include "hvrch.h"

namespace bench {

struct Build {
    std::string name;  // "tuned" for the library itself, else the twin's name
    std::string what;  // what the twin changes, for the table
    const hvrch_handler* handler;
    const char* (*result_json)(void);
    const char* (*last_error)(void);
};

// The library first, then every twin. Exits the program when one of them does not load: a
// comparison with a build missing would be no comparison.
const std::vector<Build>& builds();

// The build named `name`, or nullptr.
const Build* find_build(const std::string& name);

}  // namespace bench

#endif  // HVDL_BENCH_TWINS_H
