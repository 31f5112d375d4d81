// hvdl_season: season and episode numbers read out of a media file name.
//
// Names are tried against a fixed sequence of naming patterns, most specific first. Every
// pattern routine scans the name once, left to right from the first position where its pattern
// could fit, and stops at the first position where the whole pattern matches, whatever values it
// read there: a later, better-looking match is never looked for. Only ASCII digits and letters
// count; other bytes (including UTF-8) are just bytes.
#include "hvdl_season.h"
#include "hvdl_text.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII letters only: bytes from 0x80 up are neither letters nor digits, whatever the sign of char.
bool is_letter(char c) {
    const char lower = (char)(c | 0x20);
    return lower >= 'a' && lower <= 'z';
}

// Reads a one- or two-digit number at `s`. A third digit means there is none: "100" holds no
// short number at its first byte. Returns the byte after the number, or NULL.
const char* short_number(const char* s, int* value) {
    if (!is_digit(s[0])) return NULL;
    if (!is_digit(s[1])) {
        *value = s[0] - '0';
        return s + 1;
    }
    if (is_digit(s[2])) return NULL;
    *value = (s[0] - '0') * 10 + (s[1] - '0');
    return s + 2;
}

// True when `c` is the small letter `lower` or its capital: setting bit 5 maps only those two
// bytes onto `lower`. Scans test this before the slower full comparison.
bool folds_to(char c, char lower) { return (c | 0x20) == lower; }

// The first ASCII digit of `s`, or NULL. Every pattern holds its first digit a fixed number of
// bytes after the position it starts at, so no match can start more than that many bytes before
// this digit, and a name without digits matches none.
const char* first_digit(const char* s) {
    for (; *s; s++)
        if (is_digit(*s)) return s;
    return NULL;
}

// Where a scan for a pattern whose first digit stands `offset` bytes after its start begins:
// the positions before it cannot match.
const char* scan_start(const char* name, const char* digit, size_t offset) {
    return (size_t)(digit - name) < offset ? name : digit - offset;
}

// True when `word` (lower case) occurs anywhere in `s`, in any letter case.
bool has_ci(const char* s, const char* word) {
    for (; *s; s++)
        if (folds_to(*s, word[0]) && ci_prefix(s, word)) return true;
    return false;
}

// "E" or "e", then a short number.
int rx_episode_e(const char* name, const char* digit, int* episode) {
    for (const char* s = scan_start(name, digit, 1); *s; s++) {
        int e;
        if (folds_to(s[0], 'e') && short_number(s + 1, &e)) {
            *episode = e;
            return 1;
        }
    }
    return 0;
}

// "Ep" exactly as written, then a short number.
int rx_episode_ep(const char* name, const char* digit, int* episode) {
    for (const char* s = scan_start(name, digit, 2); *s; s++) {
        int e;
        if (s[0] == 'E' && s[1] == 'p' && short_number(s + 2, &e)) {
            *episode = e;
            return 1;
        }
    }
    return 0;
}

// True when `s` begins a word of `name`: it is the first byte, or the byte before it is no ASCII
// letter or digit.
bool starts_word(const char* name, const char* s) {
    return s == name || !(is_letter(s[-1]) || is_digit(s[-1]));
}

// "S" or "s" at the start of a word, then a short number. The S of a title word such as "Class5"
// or "Boss5" is no season marker, and taking it would hide the "S02" that follows.
int rx_season(const char* name, const char* digit, int* season) {
    for (const char* s = scan_start(name, digit, 1); *s; s++) {
        int n;
        if (folds_to(s[0], 's') && starts_word(name, s) && short_number(s + 1, &n)) {
            *season = n;
            return 1;
        }
    }
    return 0;
}

// "Season <n> Episode <n>" in any letter case, single spaces only.
int rx_full(const char* name, const char* digit, int* season, int* episode) {
    for (const char* s = scan_start(name, digit, 7); *s; s++) {
        if (!folds_to(s[0], 's') || !ci_prefix(s, "season ")) continue;
        int sn, en;
        const char* p = short_number(s + 7, &sn);
        if (p == NULL || p[0] != ' ' || !ci_prefix(p + 1, "episode ")) continue;
        if (short_number(p + 9, &en) == NULL) continue;
        *season = sn;
        *episode = en;
        return 1;
    }
    return 0;
}

// "<n>x<n>" with a small x; a capital X is too often part of a resolution or codec tag.
int rx_xstyle(const char* name, const char* digit, int* season, int* episode) {
    for (const char* s = scan_start(name, digit, 0); *s; s++) {
        int sn, en;
        const char* p = short_number(s, &sn);
        if (p == NULL || p[0] != 'x' || short_number(p + 1, &en) == NULL) continue;
        *season = sn;
        *episode = en;
        return 1;
    }
    return 0;
}

// Four digits from 1900 to 2099: the year of a film or a release, never an episode.
bool is_year(int run, int value) { return run == 4 && value >= 1900 && value <= 2099; }

// A free-standing run of 1 to 4 digits between single spaces: "Show - 0123 [1080p]". A year
// between spaces ("Movie Title 2019 1080p") is passed over, and the scan goes on after it
// ("Show 2016 - 05").
int rx_japan(const char* name, const char* digit, int* episode) {
    for (const char* s = scan_start(name, digit, 1); *s; s++) {
        if (s[0] != ' ') continue;
        int value = 0, run = 0;
        while (run < 5 && is_digit(s[1 + run])) value = value * 10 + (s[1 + run++] - '0');
        if (run == 0 || run > 4 || s[1 + run] != ' ' || is_year(run, value)) continue;
        *episode = value;
        return 1;
    }
    return 0;
}

// "S<n>Ep<n>" with "ep" in any letter case.
int rx_sep(const char* name, const char* digit, int* season, int* episode) {
    for (const char* s = scan_start(name, digit, 1); *s; s++) {
        int sn, en;
        if (!folds_to(s[0], 's')) continue;
        const char* p = short_number(s + 1, &sn);
        if (p == NULL || !ci_prefix(p, "ep") || short_number(p + 2, &en) == NULL) continue;
        *season = sn;
        *episode = en;
        return 1;
    }
    return 0;
}

// The first match of "E<n>", or failing that of "Ep<n>". An "E0" is a match that ends the
// search: the name then has episode 0, which the caller refuses.
int episode_only(const char* name, const char* digit, int* episode) {
    return rx_episode_e(name, digit, episode) || rx_episode_ep(name, digit, episode);
}

int answer(int s, int e, int* season, int* episode) {
    *season = s;
    *episode = e;
    return 1;
}

}  // namespace

int hvdl_season_episode(const char* filename, int* season, int* episode) {
    if (filename == NULL || filename[0] == '\0') return 0;
    const char* digit = first_digit(filename);
    if (digit == NULL) return 0;
    int s = 0, e = 0;
    // The episode search of the first step is also the one of the episode-only step; its
    // answer does not change in between.
    int ep = 0;
    const int has_ep = episode_only(filename, digit, &ep);
    if (has_ep && rx_season(filename, digit, &s) && s >= 1 && ep >= 1)
        return answer(s, ep, season, episode);
    const bool season_word = has_ci(filename, "season");
    // The words pattern begins with the word "season": without it that step cannot match.
    if (season_word && rx_full(filename, digit, &s, &e) && s >= 1 && e >= 1)
        return answer(s, e, season, episode);
    if (rx_xstyle(filename, digit, &s, &e) && s >= 1 && e >= 1)
        return answer(s, e, season, episode);
    // Names that mention a season are never given the default season 1.
    if (!season_word) {
        // Long-running shows are often numbered absolutely; 892 to 1199 is the span a well-known
        // one filed as its 21st season.
        if (rx_japan(filename, digit, &e) && e >= 1)
            return answer(e >= 892 && e <= 1199 ? 21 : 1, e, season, episode);
        if (has_ep && ep >= 1) return answer(1, ep, season, episode);
    }
    if (rx_sep(filename, digit, &s, &e) && s >= 1 && e >= 1) return answer(s, e, season, episode);
    return 0;
}
