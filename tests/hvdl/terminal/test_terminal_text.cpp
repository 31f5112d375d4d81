// The reference host's pure text routines: terminal-safe text, display widths, cutting, sizes
// and tables. This program never calls setlocale, so it runs in the "C" locale, where the C
// library knows no character widths: the width cases also show that the host does not depend
// on the user's locale settings.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <cstdint>
#include <sstream>

#include "terminal/render.h"
#include "terminal/terminal_text.h"

namespace {

const std::string fffd = "\xEF\xBF\xBD";

// True when `s` holds a byte a terminal would act on: C0, DEL, or the UTF-8 of a C1 control,
// a bidi control, a line or paragraph separator, or an invisible format character.
bool has_raw_control(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return true;
        for (const char* bad : {"\u061c", "\u200e", "\u200f", "\u202a", "\u202b", "\u202c",
                                "\u202d", "\u202e", "\u2066", "\u2067", "\u2068", "\u2069",
                                "\u2028", "\u2029", "\u200b", "\u00ad", "\u2060", "\ufeff"})
            if (s.compare(i, std::string(bad).size(), bad) == 0) return true;
    }
    return false;
}

TEST(TerminalSafe, EscapesWhatATerminalWouldActOn) {
    struct Case {
        std::string in, want;
        const char* why;
    };
    const Case cases[] = {
        {"Big.Buck.Bunny.mkv", "Big.Buck.Bunny.mkv", "plain text is kept"},
        {"Caf\u00e9 \u6771\u4eac \U0001F600 a\\b", "Caf\u00e9 \u6771\u4eac \U0001F600 a\\b",
         "letters, wide characters, emoji and backslashes are kept"},
        {"\x1b[31mRED\x1b[0m", "\\x1b[31mRED\\x1b[0m", "CSI colour"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "OSC title ended by BEL"},
        {"\x1b]52;c;aGk=\x1b\\", "\\x1b]52;c;aGk=\\x1b\\", "OSC 52 clipboard ended by ST"},
        {"a\b\bb\rc\nd\te", "a\\x08\\x08b\\x0dc\\x0ad\\x09e", "backspace, CR, LF and tab"},
        {std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "NUL and DEL"},
        {"\u009b31m \u0085", "\\u009b31m \\u0085", "C1 CSI and NEL as UTF-8"},
        {"\u202ekvm.exe \u2066x\u2069 \u200f \u061c",
         "\\u202ekvm.exe \\u2066x\\u2069 \\u200f \\u061c", "bidi overrides, isolates and marks"},
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c", "line and paragraph separators"},
        {"Movie\u200b.mkv \u00ad\u2060\ufeff\u180e\u2064",
         "Movie\\u200b.mkv \\u00ad\\u2060\\ufeff\\u180e\\u2064",
         "format characters that show nothing, so that one name could pass for another"},
        {"\U0001F468\u200d\U0001F469 \u0645\u200c\u06cc",
         "\U0001F468\u200d\U0001F469 \u0645\u200c\u06cc",
         "the joiner and non-joiner that emoji and scripts need are kept"},
        {"a\xff"
         "b",
         "a" + fffd + "b", "a byte that starts no character"},
        {"\xc0\x80", fffd + fffd, "an overlong NUL"},
        {"\xed\xa0\x80", fffd + fffd + fffd, "a surrogate encoded as UTF-8"},
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd, "above U+10FFFF"},
        {"\xe2\x82", fffd, "a character cut short at the end costs one replacement"},
        {"\xe2\x82"
         "A",
         fffd + "A", "a character cut short before ASCII"},
    };
    for (const Case& c : cases) {
        std::string got = terminal_safe(c.in);
        EXPECT_EQ(got, c.want) << c.why;
        EXPECT_FALSE(has_raw_control(got)) << c.why;
    }
}

// However many zero-width characters follow one character, its cell keeps only the first few
// bytes of them, so a flood cannot fill a screen cell or a line; the text after it stays.
TEST(TerminalSafe, BoundsTheBytesOfOneCell) {
    std::string marks, joined;
    for (int i = 0; i < 500000; ++i) marks += "\u0301";  // a megabyte of combining acutes
    for (int i = 0; i < 100000; ++i) joined += "\u200d\U0001F469";
    struct Case {
        std::string in;
        const char* why;
    };
    const Case cases[] = {
        {"a" + marks + "b", "combining marks after a letter"},
        {marks + "b", "combining marks with nothing before them"},
        {"\U0001F468" + joined + "b", "pictographs joined without end"},
    };
    for (const Case& c : cases) {
        std::string got = terminal_safe(c.in);
        EXPECT_LE(got.size(), 64u + 1u) << c.why;
        EXPECT_EQ(got.back(), 'b') << c.why;
        EXPECT_EQ(got.compare(0, 4, c.in, 0, 4), 0) << c.why << ": the cell starts as it did";
    }
    const std::string kiss =
        "\U0001F469\U0001F3FB\u200d\u2764\ufe0f\u200d\U0001F48B\u200d\U0001F468\U0001F3FC";
    EXPECT_EQ(terminal_safe(kiss), kiss) << "the longest emoji sequences are kept whole";
}

std::string json_string_value(const std::string& json) {
    yyjson_doc* doc = yyjson_read(json.data(), json.size(), 0);
    if (doc == nullptr) return "(not JSON)";
    const char* s = yyjson_get_str(yyjson_arr_get_first(yyjson_doc_get_root(doc)));
    std::string out = s != nullptr ? s : "(no string)";
    yyjson_doc_free(doc);
    return out;
}

TEST(JsonTerminalSafe, EscapesRawControlsAndKeepsTheMeaning) {
    struct Case {
        std::string in, want;
        std::string meaning;  // the string the JSON holds, before and after
        const char* why;
    };
    const Case cases[] = {
        {"[\"plain \u00e9\u6771\"]", "[\"plain \u00e9\u6771\"]", "plain \u00e9\u6771",
         "nothing to escape"},
        {"[\"Invoice.\u202ekvm.exe\"]", "[\"Invoice.\\u202ekvm.exe\"]", "Invoice.\u202ekvm.exe",
         "bidi override"},
        {"[\"a\u2028b\u2029c\"]", "[\"a\\u2028b\\u2029c\"]", "a\u2028b\u2029c",
         "line and paragraph separators"},
        {"[\"\u009b31m\"]", "[\"\\u009b31m\"]", "\u009b31m", "C1 CSI"},
        {"[\"\x1b[31m\x7f\"]", "[\"\\u001b[31m\\u007f\"]", "\x1b[31m\x7f",
         "raw ESC and DEL, which no JSON writer should send, become valid JSON"},
        {"[\n\t\"x\"\r\n]", "[\n\t\"x\"\r\n]", "x", "white space between tokens stays"},
        {"[\"a\xff\"]", "[\"a\\ufffd\"]", "a\uFFFD", "an ill-formed byte becomes U+FFFD"},
        {"[\"a\u200b\ufeffb\"]", "[\"a\\u200b\\ufeffb\"]", "a\u200b\ufeffb",
         "invisible format characters"},
    };
    for (const Case& c : cases) {
        std::string got = json_terminal_safe(c.in);
        EXPECT_EQ(got, c.want) << c.why;
        EXPECT_EQ(json_string_value(got), c.meaning) << c.why;
    }
}

TEST(DisplayWidth, CountsTerminalColumns) {
    struct Case {
        std::string in;
        size_t want;
        const char* why;
    };
    const Case cases[] = {
        {"", 0, "empty"},
        {"abc", 3, "ASCII"},
        {"\u6771\u4eac", 4, "wide East Asian characters count two"},
        {"Cafe\u0301", 4, "a combining mark counts none"},
        {"\U0001F600", 2, "emoji are wide"},
        {"\\x1b", 4, "an escape is shown as its letters"},
        {"\u00e9\u2026", 2, "accented letter and ellipsis"},
        {"\U0001F468\u200d\U0001F469\u200d\U0001F467", 2, "a family joined by U+200D is one emoji"},
        {"\U0001F3F3\ufe0f\u200d\U0001F308", 2,
         "a joined sequence is two columns even when its first pictograph is narrow"},
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 4, "two flags"},
        {"\U0001F1EB\U0001F1F7\U0001F1E9", 3, "a flag, then a lone regional indicator"},
        {"a\u200d\U0001F469", 3, "a joiner after a letter binds no emoji to it"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_width(c.in), c.want) << c.why;
}

TEST(CutToWidth, CutsAtAColumnWithAnEllipsis) {
    struct Case {
        std::string in;
        size_t columns;
        std::string want;
        const char* why;
    };
    const Case cases[] = {
        {"abcdef", 6, "abcdef", "a text that fits is not cut"},
        {"abcdef", 5, "abcd\u2026", "the ellipsis takes the last column"},
        {"\u6771\u4eac\u7269\u8a9e", 5, "\u6771\u4eac\u2026", "wide characters fill the room"},
        {"\u6771\u4eac\u7269\u8a9e", 4, "\u6771\u2026",
         "a wide character that does not fit whole is left out, not split"},
        {"Cafe\u0301 Society", 5, "Cafe\u0301\u2026", "the combining mark stays with its base"},
        {"Cafe\u0301 Society", 4, "Caf\u2026", "a base that does not fit takes its mark along"},
        {"abc", 1, "\u2026", "only the ellipsis fits"},
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 3, "\U0001F1EB\U0001F1F7\u2026",
         "a flag is never split into its halves"},
        {"\U0001F468\u200d\U0001F469\u200d\U0001F467abc", 3,
         "\U0001F468\u200d\U0001F469\u200d\U0001F467\u2026", "a joined emoji is cut whole"},
        {"abc", 0, "", "no room at all"},
    };
    for (const Case& c : cases) {
        std::string got = cut_to_width(c.in, c.columns);
        EXPECT_EQ(got, c.want) << c.why;
        EXPECT_LE(display_width(got), c.columns) << c.why;
    }
}

TEST(HumanSize, ChangesUnitAtTheShownFigure) {
    struct Case {
        int64_t bytes;
        const char* want;
    };
    const Case cases[] = {
        {-1, "-"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1023 * 1024, "1023.0 KiB"},
        {1048012, "1023.4 KiB"},  // 1023.45 KiB still rounds down
        {1048575, "1.0 MiB"},     // would read 1024.0 KiB
        {1048576, "1.0 MiB"},
        {1073741823, "1.0 GiB"},
        {276134947, "263.3 MiB"},
        {INT64_MAX, "8.0 EiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(human_size(c.bytes), c.want) << c.bytes;
}

TEST(ElapsedClock, ShowsMinutesAndSecondsThenHours) {
    struct Case {
        int64_t seconds;
        const char* want;
    };
    const Case cases[] = {{0, "0:00"},     {59, "0:59"},      {60, "1:00"},
                          {3599, "59:59"}, {3600, "1:00:00"}, {-5, "0:00"}};
    for (const Case& c : cases) EXPECT_EQ(elapsed_clock(c.seconds), c.want) << c.seconds;
}

// A listing-shaped table: a header, a hostile name, a wide name and a long one; the name gives
// way first, then STATUS goes, then KIND.
text_table listing(size_t width) {
    text_table t;
    t.header = {"#", "NAME", "KIND", "SIZE", "STATUS"};
    t.rows = {{"1", "Title.\x1b]0;owned\x07.mkv", "file", "1.0 MiB", "4"},
              {"2", "\u6771\u4eac\u7269\u8a9e.mkv", "file", "12 B", "100"},
              {"3", "A.Very.Long.Name.That.Goes.On.mkv", "folder", "3.0 GiB", "-"}};
    t.columns = {{true}, {false, 10}, {false, 0, 1}, {true}, {true, 0, 2}};
    t.width = width;
    return t;
}

std::vector<std::string> printed_lines(const text_table& t) {
    std::ostringstream os;
    print_table(os, t);
    std::vector<std::string> lines;
    std::istringstream in(os.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(PrintTable, AlignsByDisplayColumnsAndShowsCellsSafely) {
    EXPECT_EQ(printed_lines(listing(80)),
              (std::vector<std::string>{
                  "#  NAME                               KIND       SIZE  STATUS",
                  "1  Title.\\x1b]0;owned\\x07.mkv         file    1.0 MiB       4",
                  "2  \u6771\u4eac\u7269\u8a9e.mkv                       file       12 B     100",
                  "3  A.Very.Long.Name.That.Goes.On.mkv  folder  3.0 GiB       -",
              }));
}

// For a script: one line per row, cells split by one tab, no header, nothing padded or cut,
// and a tab or line break inside a cell escaped so that it cannot split the row.
TEST(PrintTable, WritesTabSeparatedRowsWhenNotATerminal) {
    text_table t = listing(0);
    t.rows.push_back({"4", "Tab\there\nand a line", "file", "1 B", "7"});
    EXPECT_EQ(printed_lines(t), (std::vector<std::string>{
                                    "1\tTitle.\\x1b]0;owned\\x07.mkv\tfile\t1.0 MiB\t4",
                                    "2\t\u6771\u4eac\u7269\u8a9e.mkv\tfile\t12 B\t100",
                                    "3\tA.Very.Long.Name.That.Goes.On.mkv\tfolder\t3.0 GiB\t-",
                                    "4\tTab\\x09here\\x0aand a line\tfile\t1 B\t7",
                                }));
}

TEST(PrintTable, FitsEveryWidthByCuttingThenDroppingColumns) {
    struct Case {
        size_t width;
        const char* header;  // the header line, as cut or thinned
        const char* why;
    };
    const Case cases[] = {
        {61, "#  NAME                               KIND       SIZE  STATUS", "room to spare"},
        {50, "#  NAME                    KIND       SIZE  STATUS", "the name gives way"},
        {38, "#  NAME        KIND       SIZE  STATUS", "the name down to its floor"},
        {37, "#  NAME               KIND       SIZE", "STATUS goes, the name grows back"},
        {28, "#  NAME                 SIZE", "KIND goes next"},
        {20, "#  NAME         SIZE", "20 columns"},
        {14, "#  N\u2026     SIZE", "the name below its floor, as a last resort"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = printed_lines(listing(c.width));
        ASSERT_EQ(lines.size(), 4u) << c.why;
        EXPECT_EQ(lines[0], c.header) << c.why;
        for (const std::string& line : lines) {
            EXPECT_LE(display_width(line), c.width) << c.why << ": " << line;
            EXPECT_FALSE(has_raw_control(line)) << c.why;
        }
        EXPECT_NE(lines[3].find("3.0 GiB"), std::string::npos) << "SIZE stays whole: " << c.why;
    }
}

}  // namespace

TEST(SafeFileName, LeavesNothingThatCouldDriveAPathATerminalOrAShell) {
    struct Case {
        std::string name, fallback, want;
        size_t max_bytes;
        const char* why;
    };
    const std::string e_acute = "\xC3\xA9";  // two bytes
    const Case cases[] = {
        {"Big.Buck.Bunny.mkv", "id", "Big.Buck.Bunny.mkv", 255, "a plain name is kept"},
        {"../../.bashrc", "id", "_.._.bashrc", 255, "a slash never leaves the folder"},
        {"-rf", "id", "rf", 255, "no option"},
        {".hidden", "id", "hidden", 255, "no hidden file"},
        {"..", "dl-7", "dl-7", 255, "not .. : the id stands in"},
        {".", "", "download", 255, "nothing left at all"},
        {"Red\x1b[31m\x07.mkv", "id", "Red_[31m_.mkv", 255, "controls become _"},
        {"C1\xC2\x9B.mkv", "id", "C1_.mkv", 255, "a C1 control too"},
        {"Invoice.\xE2\x80\xAEkvm.exe", "id", "Invoice.kvm.exe", 255, "a bidi override is dropped"},
        {"Zero\xE2\x80\x8BWidth\xEF\xBB\xBF.mkv", "id", "ZeroWidth.mkv", 255,
         "zero-width characters are dropped"},
        {"Bad\xFF.mkv", "id", "Bad" + fffd + ".mkv", 255, "ill-formed UTF-8 shows as U+FFFD"},
        {"Caf" + e_acute + e_acute, "id", "Caf" + e_acute, 6, "a character is never split"},
        {std::string(300, 'a'), "id", std::string(255, 'a'), 255, "at most 255 bytes"},
        {"\xE2\x80\xAE", "../x", "_x", 255, "the fallback is made safe as well"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safe_file_name(c.name, c.fallback, c.max_bytes), c.want) << c.why;
}

TEST(SafePathSegments, KeepsATorrentsFoldersAndNeverLeavesItsOwn) {
    using segments = std::vector<std::string>;
    struct Case {
        std::string name;
        segments want;
        const char* why;
    };
    const Case cases[] = {
        {"Show.S01E01.mkv", {"Show.S01E01.mkv"}, "a plain name"},
        {"Extras/Making.Of.mkv", {"Extras", "Making.Of.mkv"}, "a folder inside the torrent"},
        {"../../etc/passwd", {"etc", "passwd"}, "no way up"},
        {"/etc/./passwd", {"etc", "passwd"}, "no absolute path, no ."},
        {"a//b/", {"a", "b"}, "empty segments go"},
        {"Extras/.hidden/-rf", {"Extras", "hidden", "rf"}, "each segment made safe"},
        {"Bad\x1b[1m/x", {"Bad_[1m", "x"}, "controls in a folder's name"},
        {"\xE2\x80\x8B/x", {"x"}, "a segment of which nothing is left goes"},
        {"../..", {"sb-1-0"}, "nothing left: the fallback"},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_path_segments(c.name, "sb-1-0"), c.want) << c.why;
}
