// Season and episode numbers read out of file names.
#include <gtest/gtest.h>

#include "hvdl_season.h"

namespace {

// One name and the answer expected for it. season and episode are compared only in rows whose
// result is 1; in a row with result 0 they are filler, because the outputs must then keep what the
// caller put there.
struct Case {
    const char* name;
    int season;
    int episode;
    int result;
    const char* why;
};

// Runs one name with sentinel outputs, so a failure that writes anything shows up.
void expect_case(const Case& c) {
    // No row expects -7, so a call that returned 0 but stored a season of 0 or 1 would still be
    // noticed. Both are set afresh for each row, so nothing carries over from the name before.
    int season = -7, episode = -7;
    int got = hvdl_season_episode(c.name, &season, &episode);
    // EXPECT rather than ASSERT lets the remaining checks and rows run after a mismatch.
    EXPECT_EQ(got, c.result) << c.name << ": " << c.why;
    // The branch follows the expected result, not the returned one. A name wrongly refused
    // therefore also reports -7 against the numbers it should have given.
    if (c.result == 1) {
        EXPECT_EQ(season, c.season) << c.name << ": " << c.why;
        EXPECT_EQ(episode, c.episode) << c.name << ": " << c.why;
    } else {
        EXPECT_EQ(season, -7) << c.name << ": outputs must stay untouched";
        EXPECT_EQ(episode, -7) << c.name << ": outputs must stay untouched";
    }
}

TEST(SeasonEpisode, WorkedExamples) {
    // Season and episode markers are looked for separately: in Show.e3.S02E05 the season comes
    // from S02 and the episode from the e3 before it. An x-style season has at most two digits, so
    // 123x04 is read from its second digit as 23 and 4, while 100x05 yields 00 and is refused. A
    // spaced number from 892 to 1199, both ends included, gets season 21, and other accepted ones
    // get season 1. A zero season falls back to episode only in S00E05, but a zero episode gives
    // no answer.
    const Case cases[] = {
        {"Show.Name.S01E02.720p.mkv", 1, 2, 1, "season and episode markers"},
        {"show.name.s05e14.mkv", 5, 14, 1, "small letters"},
        {"Show Name S1 E5.mkv", 1, 5, 1, "markers apart"},
        {"Show.S01e05.mkv", 1, 5, 1, "mixed case"},
        {"Show.Name.S01E05E06.mkv", 1, 5, 1, "the first E wins"},
        {"Show.e3.S02E05.mkv", 2, 3, 1, "the earlier e3 wins"},
        {"Class5.S02E05.mkv", 2, 5, 1, "the s5 inside Class5 is part of the title"},
        {"Show Season.S03E04.mkv", 3, 4, 1, "the word Season holds no number"},
        {"Show Name Season 2 Episode 7.mkv", 2, 7, 1, "words"},
        {"show name SEASON 02 episode 10.mkv", 2, 10, 1, "words in any case"},
        {"Show Name Season 2  Episode 7.mkv", 0, 0, 0, "words need single spaces"},
        {"Show.Name.Season.2.Episode.7.mkv", 0, 0, 0, "dots are not spaces"},
        {"Show Season 3 E04.mkv", 0, 0, 0, "no season number; the word blocks episode-only"},
        {"Show E05 Season.mkv", 0, 0, 0, "no season number; the word blocks episode-only"},
        {"Show.Name.2x05.mkv", 2, 5, 1, "x style"},
        {"Show Name 12x3.mkv", 12, 3, 1, "x style, two-digit season"},
        {"Show 123x04.mkv", 23, 4, 1, "x style starts inside a longer number"},
        {"Show 100x05.mkv", 0, 0, 0, "first x-style match has season 0"},
        {"Show.2X05.mkv", 0, 0, 0, "capital X"},
        {"Show.1920x1080.mkv", 0, 0, 0, "resolution: three-digit episode"},
        {"Show - 05 [720p].mkv", 1, 5, 1, "absolute number"},
        {"Show 2 - 05.mkv", 1, 2, 1, "first spaced number"},
        {"Show - 891 [1080p].mkv", 1, 891, 1, "below the season-21 span"},
        {"Show - 892 [1080p].mkv", 21, 892, 1, "first of the season-21 span"},
        {"Show - 1199 [1080p].mkv", 21, 1199, 1, "last of the season-21 span"},
        {"Show - 1200 [1080p].mkv", 1, 1200, 1, "above the season-21 span"},
        {"Movie Title 2019 1080p.mkv", 0, 0, 0, "a year is no absolute number"},
        {"Show - 12345 [1080p].mkv", 0, 0, 0, "five digits"},
        {"Show - 0 [720p].mkv", 0, 0, 0, "episode 0"},
        {"Show - 05.mkv", 0, 0, 0, "no space after the number"},
        {"Show Season 1 - 05.mkv", 0, 0, 0, "the word Season blocks the absolute number"},
        {"Seasonal Show - 05 .mkv", 0, 0, 0, "season inside Seasonal blocks it too"},
        {"Show.Name.Ep07.mkv", 1, 7, 1, "Ep marker alone"},
        {"Show.Name.E05.mkv", 1, 5, 1, "E marker alone"},
        {"Show.S00E05.mkv", 1, 5, 1, "season 0 falls back to episode only"},
        {"Show S100E01.mkv", 1, 1, 1, "S100 holds no short number"},
        {"Show.S02E00.mkv", 0, 0, 0, "episode 0"},
        {"Show.E100.mkv", 0, 0, 0, "three-digit episode"},
        {"Show.EP05.mkv", 0, 0, 0, "capital P matches neither episode marker"},
        {"Show.S01EP05.mkv", 1, 5, 1, "S..EP.."},
        {"show.s2ep10.mkv", 2, 10, 1, "s..ep.."},
        {"Show.S02.mkv", 0, 0, 0, "a season alone is no answer"},
        {"Show Season 2.mkv", 0, 0, 0, "a season alone is no answer"},
        {"Movie.Title.2019.1080p.mkv", 0, 0, 0, "nothing matches"},
    };
    for (const Case& c : cases) expect_case(c);
}

// Cases the examples above leave open: a zero first match must end its step rather than send
// the scan on to a later match, patterns cut short by the end of the name, and bytes outside
// ASCII.
TEST(SeasonEpisode, FirstMatchDecidesAndNameEndsAnywhere) {
    // In Show.E00.Ep05 the scan stops at E00, finds episode 0 and returns 0, although Ep05 alone
    // would have given episode 5. Names without an extension check that a number may end where the
    // string ends. The superscript row is split into two literals because a hex escape takes in
    // every hex digit after it, and the E would otherwise become part of \xB9.
    const Case cases[] = {
        {"Show.E00.Ep05.mkv", 0, 0, 0, "E00 is a match: the Ep marker is not tried"},
        {"Show 0 - 05 .mkv", 0, 0, 0, "first absolute number is 0; the later 05 is not used"},
        {"Show.S00EP05.S01EP06.mkv", 0, 0, 0, "first S..EP.. has season 0"},
        {"S1E2", 1, 2, 1, "numbers ending at the end of the name"},
        {"Season 1 Episode 2", 1, 2, 1, "words ending at the end of the name"},
        {"Show.E5", 1, 5, 1, "episode ending at the end of the name"},
        {"Show.S01E", 0, 0, 0, "marker without a number at the end"},
        {"Show Season 1 Episode", 0, 0, 0, "words cut short"},
        {"Show 12x", 0, 0, 0, "x style cut short"},
        {"Show 5", 0, 0, 0, "absolute number needs a space after it"},
        {"Show.S\xC2\xB9"
         "E\xC2\xB2.mkv",
         0, 0, 0, "superscript digits are not digits"},
        {"", 0, 0, 0, "empty name"},
    };
    for (const Case& c : cases) expect_case(c);
}

// Title words and years hold digits that look like markers. An S counts only at the start of a
// word, and a year between spaces is passed over by the absolute-number scan, which then goes
// on to the numbers after it.
TEST(SeasonEpisode, TitleWordsAndYearsAreNotNumbers) {
    // The years skipped are 1900 to 2099, both ends included, so 1899 and 2100 are still episodes.
    // Skipping differs from matching zero: after 2016 the scan goes on and finds 05, whereas a
    // leading 0 ends it. When an S is rejected, the E after it still counts, which is why
    // Show.4S02E05 gives season 1 and episode 5 rather than season 2.
    const Case cases[] = {
        {"Boss5.S01E03.mkv", 1, 3, 1, "the S of Boss5 follows a letter"},
        {"Mars2.S03E01.mkv", 3, 1, 1, "the s of Mars2 follows a letter"},
        {"S02E05.mkv", 2, 5, 1, "the first byte of the name starts a word"},
        {"Show.4S02E05.mkv", 1, 5, 1, "an S right after a digit is no marker"},
        {"ShowS02E05.mkv", 1, 5, 1, "an S glued to the title is no marker: episode only"},
        {"Show.\xC3\xA9S02E05.mkv", 2, 5, 1, "a byte outside ASCII is no letter"},
        {"Bus2.E05.mkv", 1, 5, 1, "no season marker at all: episode only"},
        {"Some Film 1987 720p BluRay.mkv", 0, 0, 0, "a year alone"},
        {"Show 2016 - 05 [720p].mkv", 1, 5, 1, "the number after the year"},
        {"Movie 2019 E05.mkv", 1, 5, 1, "past the year, the episode marker answers"},
        {"Show - 1899 [1080p].mkv", 1, 1899, 1, "just below the years"},
        {"Show - 1900 [1080p].mkv", 0, 0, 0, "first year"},
        {"Show - 2099 [1080p].mkv", 0, 0, 0, "last year"},
        {"Show - 2100 [1080p].mkv", 1, 2100, 1, "just above the years"},
    };
    for (const Case& c : cases) expect_case(c);
}

TEST(SeasonEpisode, NullNameIsNoAnswer) {
    int season = -7, episode = -7;
    // Only the name is null here; both output pointers are valid, so the test can see that they
    // are left alone on this path too.
    EXPECT_EQ(hvdl_season_episode(nullptr, &season, &episode), 0);
    EXPECT_EQ(season, -7);
    EXPECT_EQ(episode, -7);
}

}  // namespace
