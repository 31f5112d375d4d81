#include "account/episodes.h"

#include <cstdio>

#include "account/plugin.h"
#include "base/host.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The letter `lower` in either case: setting bit 5 maps only its capital onto it.
bool is_letter(char c, char lower) { return (c | 0x20) == lower; }

// One to four digits at `s[*at]`: no season or episode needs more.
bool read_number(const std::string& s, size_t* at, int* value) {
    size_t start = *at;
    while (*at < s.size() && is_digit(s[*at])) ++*at;
    if (*at == start || *at - start > 4) return false;
    *value = std::atoi(s.substr(start, *at - start).c_str());
    return true;
}

}  // namespace

episode_numbers parse_episode_option(const std::string& value) {
    episode_numbers n;
    bool marked = !value.empty() && is_letter(value[0], 's');  // S01E02, else 1x02
    size_t at = marked ? 1 : 0;
    bool ok = read_number(value, &at, &n.season) && at < value.size() &&
              is_letter(value[at], marked ? 'e' : 'x');
    ++at;
    if (!ok || !read_number(value, &at, &n.episode) || at != value.size())
        throw usage_error("--episode wants a season and an episode as S01E02 or 1x02, got '" +
                          value + "'");
    return n;
}

bool episode_of(const plugin& p, const std::string& name, episode_numbers* out) {
    return p.parse_season_episode(name.c_str(), &out->season, &out->episode) == 1;
}

std::string episode_label(const episode_numbers& n) {
    char text[32];
    std::snprintf(text, sizeof text, "S%02dE%02d", n.season, n.episode);
    return text;
}
