// episodes.h: season and episode numbers, as the plug-in reads them from file names and as the
// user asks for one with --episode.
#ifndef HVDL_EPISODES_H
#define HVDL_EPISODES_H

#include <string>

class plugin;

struct episode_numbers {
    int season = 0;
    int episode = 0;
    bool operator==(const episode_numbers& o) const {
        return season == o.season && episode == o.episode;
    }
};

// Reads an --episode value: "S01E02" or "1x02" (letters in either case, up to four digits
// each). Throws usage_error for anything else.
episode_numbers parse_episode_option(const std::string& value);

// The numbers the plug-in reads out of a file name; false when the name gives none.
bool episode_of(const plugin& p, const std::string& name, episode_numbers* out);

// "S01E02": how listings and messages show an episode.
std::string episode_label(const episode_numbers& n);

#endif  // HVDL_EPISODES_H
