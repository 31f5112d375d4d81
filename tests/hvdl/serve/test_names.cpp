#include "serve/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(SegmentName, NeverLeavesTheFolderNorHidesAnything) {
    struct row {
        const char* name;
        const char* id;
        const char* segment;
    };
    const row rows[] = {
        {"Show.S01E01.mkv", "x", "Show.S01E01.mkv"},
        {"a/b.mkv", "x", "a_b.mkv"},
        {"..", "id-7", "id-7"},
        {".", "id-7", "id-7"},
        {"", "id-7", "id-7"},
        {"tab\there\x1b[2J", "x", "tab_here_[2J"},
    };
    for (const row& r : rows) EXPECT_EQ(segment_name(r.name, r.id), r.segment) << r.name;
}

std::vector<std::string> unique_segments(std::vector<name_claim> claims) {
    make_unique(claims);
    std::vector<std::string> out;
    for (const name_claim& c : claims) out.push_back(c.segment);
    return out;
}

TEST(MakeUnique, EveryClashingChildTakesItsIdentifierWhateverTheOrder) {
    EXPECT_EQ(unique_segments({{"Film.mkv", "a1"}, {"Film.mkv", "b2"}, {"Other.mkv", "c3"}}),
              (std::vector<std::string>{"Film (a1).mkv", "Film (b2).mkv", "Other.mkv"}));
    // The same children listed the other way round keep the same names.
    EXPECT_EQ(unique_segments({{"Film.mkv", "b2"}, {"Film.mkv", "a1"}}),
              (std::vector<std::string>{"Film (b2).mkv", "Film (a1).mkv"}));
    // No extension, and a name that only starts with a dot.
    EXPECT_EQ(unique_segments({{"README", "1"}, {"README", "2"}}),
              (std::vector<std::string>{"README (1)", "README (2)"}));
    // An identifier that would leave the folder is made safe too.
    EXPECT_EQ(unique_segments({{"x", "../up"}, {"x", "ok"}}),
              (std::vector<std::string>{"x (_up)", "x (ok)"}));
}

TEST(MakeUnique, AClashThatSurvivesTheIdentifierIsNumbered) {
    // Two children with one identifier, and a plain name that equals a suffixed one.
    std::vector<std::string> got =
        unique_segments({{"a.mkv", "7"}, {"a.mkv", "7"}, {"a (7).mkv", "9"}});
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << got[0] << got[1];
    EXPECT_EQ(got[0], "a (7).mkv");
}

TEST(MakeUnique, ALongNameThatClashesStillFitsAFileSystem) {
    const std::string e_acute = "\xC3\xA9";
    std::string wide;  // 254 bytes of two-byte characters, then ".mkv"
    for (int i = 0; i < 127; ++i) wide += e_acute;
    struct row {
        std::string name;
        std::string id;
        std::string ending;  // what the suffixed segment ends with
    };
    const std::vector<row> rows = {
        {std::string(251, 'a') + ".mkv", "x1", " (x1).mkv"},
        {wide + ".mkv", "x12", " (x12).mkv"},  // an odd room: the cut steps back
        // An extension with no room beside the suffix is cut with the rest of the name.
        {"a." + std::string(253, 'b'), "x1", " (x1)"},
        // An identifier shows its first 64 bytes.
        {std::string(255, 'a'), std::string(100, 'i'), " (" + std::string(64, 'i') + ")"},
    };
    for (const row& r : rows) {
        std::vector<std::string> got = unique_segments({{r.name, r.id}, {r.name, "y2"}});
        EXPECT_LE(got[0].size(), 255u) << r.name;
        EXPECT_NE(got[0], got[1]);
        ASSERT_GE(got[0].size(), r.ending.size());
        EXPECT_EQ(got[0].substr(got[0].size() - r.ending.size()), r.ending) << got[0];
        // Never cut inside a character: what comes before the suffix is whole characters.
        std::string stem = got[0].substr(0, got[0].size() - r.ending.size());
        if (r.name == wide + ".mkv") EXPECT_EQ(stem.size() % 2, 0u) << stem;
    }
    // Two children with one long identifier are still told apart by their number.
    std::vector<std::string> same =
        unique_segments({{"a.mkv", std::string(100, 'i')}, {"a.mkv", std::string(100, 'i')}});
    EXPECT_NE(same[0], same[1]);
}

TEST(PercentEncode, KeepsOnlyTheUnreservedBytes) {
    EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");
    EXPECT_EQ(percent_encode("a b/c%d?#&+"), "a%20b%2Fc%25d%3F%23%26%2B");
    EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(share_href({}, true), "/");
    EXPECT_EQ(share_href({"seedbox", "Tears (2012)"}, true), "/seedbox/Tears%20%282012%29/");
    EXPECT_EQ(share_href({"downloader", "a b.mkv"}, false), "/downloader/a%20b.mkv");
}

TEST(SplitSharePath, DecodesEachSegmentAndRefusesWhatNoNameHolds) {
    struct row {
        std::string path;
        bool ok;
        std::vector<std::string> segments;
        bool folder_form = false;
    };
    const row rows[] = {
        {"/", true, {}, true},
        {"/downloader/", true, {"downloader"}, true},
        {"/downloader/a.mkv", true, {"downloader", "a.mkv"}},
        {"//seedbox//T%20x/", true, {"seedbox", "T x"}, true},
        {"/a%2Fb", false, {}},
        {"/a%2fb", false, {}},
        {"/..", false, {}},
        {"/seedbox/%2e%2E/x", false, {}},
        {"/a/.", false, {}},
        {"/a%00b", false, {}},
        {"/%zz", false, {}},
        {"/a%2", false, {}},
        {"downloader", false, {}},
        {"", false, {}},
        {"/" + std::string(longest_share_path, 'a'), false, {}},
    };
    for (const row& r : rows) {
        std::vector<std::string> got;
        bool folder_form = false;
        EXPECT_EQ(split_share_path(r.path, &got, &folder_form), r.ok) << r.path.substr(0, 40);
        if (!r.ok) continue;
        EXPECT_EQ(got, r.segments) << r.path;
        EXPECT_EQ(folder_form, r.folder_form) << r.path;
    }
}

TEST(ContentType, ComesFromTheExtensionInAnyCase) {
    EXPECT_STREQ(content_type_for("a.mkv"), "video/x-matroska");
    EXPECT_STREQ(content_type_for("A.MP4"), "video/mp4");
    EXPECT_STREQ(content_type_for("subs.srt"), "application/x-subrip");
    EXPECT_STREQ(content_type_for("noext"), "application/octet-stream");
    EXPECT_STREQ(content_type_for("a.unknown"), "application/octet-stream");
}
