// The season and episode parser: answers stay in their ranges and a miss writes nothing.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name = as_text(data, size);
    int season = -77, episode = -77;
    int found = hvdl_season_episode(name.c_str(), &season, &episode);
    FUZZ_CHECK(found == 0 || found == 1);
    if (!found) {
        FUZZ_CHECK(season == -77 && episode == -77);
    } else {
        FUZZ_CHECK(season >= 1 && season <= 99);
        FUZZ_CHECK(episode >= 1 && episode <= 9999);
        // Only an absolute number goes past 99, on its own season, and a year is never one.
        if (episode > 99) FUZZ_CHECK(season == (episode >= 892 && episode <= 1199 ? 21 : 1));
        FUZZ_CHECK(episode < 1900 || episode > 2099);
    }
    int s2 = -77, e2 = -77;
    FUZZ_CHECK(hvdl_parse_season_episode(name.c_str(), &s2, &e2) == found);
    FUZZ_CHECK(s2 == season && e2 == episode);
    return 0;
}
