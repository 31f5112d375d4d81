// The season and episode decision written with std::regex, as the comparison point for the
// library's hand-written scanner, and the corpus of names both are run over.
#ifndef HVDL_BENCH_SEASON_REGEX_H
#define HVDL_BENCH_SEASON_REGEX_H

#include <string>
#include <vector>

namespace bench {

int regex_season_episode(const std::string& name, int* season, int* episode);

// The worked examples, names around title words and years, then `generated` realistic release
// names (fixed seed).
std::vector<std::string> season_corpus(int generated);

}  // namespace bench

#endif  // HVDL_BENCH_SEASON_REGEX_H
