/*
 * Reads a season and an episode from a release name by trying regular expressions in a fixed
 * order, and builds the names to run that over. A stage that finds no match, or a number below 1,
 * hands the name on to the next stage, so reordering the stages changes answers. The compiled
 * patterns are shared by later calls.
 */
#include "season_regex.h"

#include <random>
#include <regex>

namespace bench {

namespace {

// A short number is one or two digits not followed by a third.
#define SHORT "([0-9]{1,2})(?![0-9])"

// first() reads group 1 and, for pairs, group 2, so any helper group must be non-capturing.
struct Patterns {
    // The look-ahead refuses longer numbers instead of cutting them: E100 fails both as 10 and as
    // 1.
    std::regex episode_e{"[Ee]" SHORT};
    std::regex episode_ep{"Ep" SHORT};
    // ECMAScript has no look-behind: the byte before the S (or the start) is part of the match.
    std::regex season{"(?:^|[^A-Za-z0-9])[Ss]" SHORT};
    std::regex full{"season ([0-9]{1,2}) episode " SHORT, std::regex::icase};
    // Nothing guards the left side, so 123x04 reads as 23 and 4; 1920x1080 fails because another
    // digit follows both 10 and 1.
    std::regex xstyle{"([0-9]{1,2})x" SHORT};
    // The look-ahead passes over a year between spaces; the search then goes on after it.
    std::regex japan{" (?!(?:19|20)[0-9]{2} )([0-9]{1,4}) "};
    std::regex sep{"s([0-9]{1,2})ep" SHORT, std::regex::icase};
    std::regex season_word{"season", std::regex::icase};
};

// Compiling is slow next to a search, so only the first call pays for it.
const Patterns& patterns() {
    static const Patterns p;
    return p;
}

// First match of `re`: its capture groups as numbers.
bool first(const std::regex& re, const std::string& s, int* a, int* b = nullptr) {
    std::smatch m;
    if (!std::regex_search(s, m, re)) return false;
    *a = std::stoi(m[1].str());
    // Pass `b` only with a two-group pattern: a missing group reads as an empty string, on which
    // stoi throws.
    if (b) *b = std::stoi(m[2].str());
    return true;
}

// Ep07 needs the second pattern, since the first wants a digit right after the E; EP05 matches
// neither.
bool episode_only(const Patterns& p, const std::string& s, int* e) {
    return first(p.episode_e, s, e) || first(p.episode_ep, s, e);
}

}  // namespace

// Returns 1 with both outputs set, or 0 with both left untouched.
int regex_season_episode(const std::string& name, int* season, int* episode) {
    const Patterns& p = patterns();
    if (name.empty()) return 0;
    int s = 0, e = 0;
    auto answer = [&](int sv, int ev) {
        *season = sv;
        *episode = ev;
        return 1;
    };
    // S00E05 yields 0 and 5, is refused here and ends below as season 1, episode 5.
    if (episode_only(p, name, &e) && first(p.season, name, &s) && s >= 1 && e >= 1)
        return answer(s, e);
    if (first(p.full, name, &s, &e) && s >= 1 && e >= 1) return answer(s, e);
    if (first(p.xstyle, name, &s, &e) && s >= 1 && e >= 1) return answer(s, e);
    // A name containing "season" gets no guess from a lone number: in "Show Season 1 - 05.mkv" the
    // 1 would pass for the episode.
    if (!std::regex_search(name, p.season_word)) {
        // The number stays the episode and only picks the season: 891 gives 1 and 891, 892 gives
        // 21 and 892.
        if (first(p.japan, name, &e) && e >= 1) return answer(e >= 892 && e <= 1199 ? 21 : 1, e);
        if (episode_only(p, name, &e) && e >= 1) return answer(1, e);
    }
    // s2ep10 gets this far because its lower-case "ep" fits neither episode pattern.
    if (first(p.sep, name, &s, &e) && s >= 1 && e >= 1) return answer(s, e);
    return 0;
}

std::vector<std::string> season_corpus(int generated) {
    // Neighbours such as 891 and 892, or 1899 and 1900, pin both sides of a limit.
    std::vector<std::string> names = {
        "Show.Name.S01E02.720p.mkv",
        "show.name.s05e14.mkv",
        "Show Name S1 E5.mkv",
        "Show.S01e05.mkv",
        "Show.Name.S01E05E06.mkv",
        "Show.e3.S02E05.mkv",
        "Class5.S02E05.mkv",
        "Show Season.S03E04.mkv",
        "Show Name Season 2 Episode 7.mkv",
        "show name SEASON 02 episode 10.mkv",
        "Show Name Season 2  Episode 7.mkv",
        "Show.Name.Season.2.Episode.7.mkv",
        "Show Season 3 E04.mkv",
        "Show E05 Season.mkv",
        "Show.Name.2x05.mkv",
        "Show Name 12x3.mkv",
        "Show 123x04.mkv",
        "Show 100x05.mkv",
        "Show.2X05.mkv",
        "Show.1920x1080.mkv",
        "Show - 05 [720p].mkv",
        "Show 2 - 05.mkv",
        "Show - 891 [1080p].mkv",
        "Show - 892 [1080p].mkv",
        "Show - 1199 [1080p].mkv",
        "Show - 1200 [1080p].mkv",
        "Movie Title 2019 1080p.mkv",
        "Show - 12345 [1080p].mkv",
        "Show - 0 [720p].mkv",
        "Show - 05.mkv",
        "Show Season 1 - 05.mkv",
        "Seasonal Show - 05 .mkv",
        "Show.Name.Ep07.mkv",
        "Show.Name.E05.mkv",
        "Show.S00E05.mkv",
        "Show S100E01.mkv",
        "Show.S02E00.mkv",
        "Show.E100.mkv",
        "Show.EP05.mkv",
        "Show.S01EP05.mkv",
        "show.s2ep10.mkv",
        "Show.S02.mkv",
        "Show Season 2.mkv",
        "Movie.Title.2019.1080p.mkv",
        "Boss5.S01E03.mkv",
        "S02E05.mkv",
        "Show.4S02E05.mkv",
        "ShowS02E05.mkv",
        "Show.\xC3\xA9S02E05.mkv",
        "Some Film 1987 720p BluRay.mkv",
        "Show 2016 - 05 [720p].mkv",
        "Movie 2019 E05.mkv",
        "Show - 1899 [1080p].mkv",
        "Show - 1900 [1080p].mkv",
        "Show - 2099 [1080p].mkv",
        "Show - 2100 [1080p].mkv",
    };
    static const char* const shows[] = {
        "The.Long.Road", "Harbour Lights", "Night.Shift.2019", "Grand Tour of Nowhere",
        "Red.Valley",    "Ocean Blue",     "The Quiet Ones",   "Steel.And.Glass"};
    static const char* const tags[] = {"1080p.WEB-DL.DDP5.1.H.264-GRP", "720p.HDTV.x264-KILLERS",
                                       "2160p.UHD.BluRay.x265.10bit-TEAM", "480p.DVDRip.XviD",
                                       "1080p.AMZN.WEB-DL.H264"};
    std::mt19937 rng(20240601);
    // A plain modulo keeps the names equal across standard libraries, whose distributions may
    // differ.
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    char buf[256];
    for (int i = 0; i < generated; i++) {
        // The literals 8 and 5 must match the array lengths above.
        const char* show = shows[pick(8)];
        const char* tag = tags[pick(5)];
        // These draws happen for every shape, used or not; adding or moving one changes the names
        // that follow.
        int s = 1 + pick(12), e = 1 + pick(26), abs = 1 + pick(1150);
        switch (pick(6)) {
            case 0: snprintf(buf, sizeof buf, "%s.S%02dE%02d.%s.mkv", show, s, e, tag); break;
            case 1: snprintf(buf, sizeof buf, "%s - %dx%02d - The Visitor.mkv", show, s, e); break;
            case 2: snprintf(buf, sizeof buf, "[Group] %s - %d [1080p].mkv", show, abs); break;
            case 3: snprintf(buf, sizeof buf, "%s Season %d Episode %d.mp4", show, s, e); break;
            case 4: snprintf(buf, sizeof buf, "%s.%d.%s.mkv", show, 1990 + pick(35), tag); break;
            default: snprintf(buf, sizeof buf, "%s.s%02dep%02d.%s.mkv", show, s, e, tag); break;
        }
        names.push_back(buf);
    }
    return names;
}

}  // namespace bench
