// hvdl's torrent reader: the bencode check, the views into checked bytes, the torrent's facts and
// the magnet link made from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "files/bencode.h"
#include "files/torrent.h"

using ::testing::HasSubstr;
using namespace std::string_literals;

namespace {

std::string nested(size_t depth) { return std::string(depth, 'l') + std::string(depth, 'e'); }

TEST(BencodeCheck, AcceptsOnlyOneWholeCanonicalValue) {
    struct Case {
        std::string bytes;
        const char* wrong;  // "" when the bytes are one whole value
    };
    const Case cases[] = {
        {"i0e", ""},
        {"i-42e", ""},
        {"i9223372036854775807e", ""},
        {"i-9223372036854775808e", ""},
        {"0:", ""},
        {std::string("5:a\0b\xff\n", 7), ""},
        {"le", ""},
        {"de", ""},
        {"d3:cow3:moo4:spaml1:ai2eee", ""},
        {"d1:b0:1:a0:e", ""},  // keys out of order: the hash is of the bytes, whatever their order
        {nested(bencode_max_depth), ""},
        {"", "it is empty"},
        {"i", "cut short"},
        {"i12", "cut short"},
        {"4:spa", "a string at byte offset 0 runs past the end of the file"},
        {"l4:spam", "cut short"},
        {"d3:cow", "cut short"},
        {"d3:cowe", "a dictionary key without a value at byte offset 6"},
        {"di1e3:mooe", "a dictionary key that is not a string at byte offset 1"},
        {"dlee", "a dictionary key that is not a string"},
        {"i03e", "leading zero"},
        {"i-0e", "-0"},
        {"i-e", "an integer without digits"},
        {"i1.5e", "an integer that does not end in 'e' at byte offset 2"},
        {"03:abc", "a string length with a leading zero"},
        {"3-abc", "a string length that does not end in ':'"},
        {"i9223372036854775808e", "too large for 64 bits"},
        {"i-9223372036854775809e", "too large for 64 bits"},
        {"99999999999999999999999999:x", "longer than the whole file"},
        {"18446744073709551617:x", "longer than the whole file"},
        {"4:spamx", "1 bytes follow the end of the value at byte offset 6"},
        {"de\n", "1 bytes follow the end"},
        {"dede", "2 bytes follow the end"},
        {"x", "unexpected byte 0x78 at byte offset 0"},
        {std::string("l\0e", 3), "unexpected byte 0x00 at byte offset 1"},
        {"e", "unexpected byte 0x65"},
        {nested(bencode_max_depth + 1), "nested deeper than 64 levels at byte offset 64"},
        {std::string(1 << 20, 'l'), "nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        std::string wrong = bencode_check(c.bytes);
        if (*c.wrong == '\0')
            EXPECT_EQ(wrong, "") << c.bytes;
        else
            EXPECT_THAT(wrong, HasSubstr(c.wrong)) << c.bytes;
    }
}

TEST(BencodeValue, ViewsTheBytesAsTheyStand) {
    const std::string bytes = "d4:infod6:lengthi-7e4:name3:a\0ce2:xsli1e0:lee1:zi0e4:infoi2ee"s;
    ASSERT_EQ(bencode_check(bytes), "");
    bencode_value top(bytes);
    ASSERT_TRUE(top.is_dictionary());
    EXPECT_EQ(top.count("info"), 2u);
    EXPECT_EQ(top.count("absent"), 0u);

    std::optional<bencode_value> info = top.find("info");  // the first of the two
    ASSERT_TRUE(info && info->is_dictionary());
    EXPECT_EQ(info->bytes(), "d6:lengthi-7e4:name3:a\0ce"s);
    EXPECT_EQ(info->find("length")->integer(), -7);
    EXPECT_EQ(info->find("name")->text(), std::string("a\0c", 3));
    EXPECT_FALSE(info->find("xs")) << "a member of the outer dictionary, not of info";

    std::vector<std::string> items;
    top.find("xs")->for_each_item(
        [&items](const bencode_value& v) { items.push_back(std::string(v.bytes())); });
    EXPECT_EQ(items, (std::vector<std::string>{"i1e", "0:", "le"}));

    std::vector<std::string> keys;
    top.for_each_member(
        [&keys](std::string_view k, const bencode_value&) { keys.push_back(std::string(k)); });
    EXPECT_EQ(keys, (std::vector<std::string>{"info", "xs", "z", "info"}));

    // Asking the wrong kind gives nothing rather than a misreading.
    EXPECT_EQ(top.find("z")->text(), "");
    EXPECT_EQ(info->find("name")->integer(), 0);
    EXPECT_FALSE(top.find("xs")->find("i1e"));
}

// A torrent around the given info dictionary and top-level members.
std::string torrent_with(const std::string& info, const std::string& others = "") {
    return "d" + others + "4:info" + info + "e";
}

const std::string pieces = "6:pieces40:" + std::string(40, '\0');

TEST(TorrentReader, RefusesWhatIsNoWholeV1Torrent) {
    struct Case {
        std::string bytes;
        const char* wrong;
    };
    const Case cases[] = {
        {"<html>", "does not begin as a torrent file does"},
        {"li1ee", "does not begin as a torrent file does"},
        {"d4:info", "cut short"},
        {"de", "no info dictionary"},
        {"d4:infoli1eee", "no info dictionary"},
        {"d4:infod" + pieces + "e4:infod" + pieces + "ee", "more than one info dictionary"},
        {torrent_with("d4:name1:xe"), "no piece hashes"},
        {torrent_with("d12:meta versioni2e4:name1:xe"), "v2-only torrent"},
        {torrent_with("d6:pieces0:e"), "not a whole number of 20-byte SHA-1 hashes"},
        {torrent_with("d6:pieces21:" + std::string(21, 'h') + "e"), "20-byte"},
        {torrent_with("d6:piecesi20ee"), "20-byte"},
    };
    for (const Case& c : cases) {
        try {
            read_torrent(c.bytes);
            ADD_FAILURE() << c.bytes << " was read";
        } catch (const torrent_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.wrong)) << c.bytes;
        }
    }
}

std::string fixture(const char* name) {
    std::ifstream f(std::string(HVDL_E2E_DIR) + "/files/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(TorrentReader, ReadsTheFactsOfARealTorrent) {
    // Hashes as transmission-show gives them for the two fixtures.
    torrent_facts sample = read_torrent(fixture("sample.torrent"));
    EXPECT_EQ(sample.info_hash, "305d77fe8b3738a222fd82c04374ff5ad5f61fa3");
    EXPECT_EQ(sample.name, "Sample.Clip.2024.mkv");
    EXPECT_EQ(sample.trackers, (std::vector<std::string>{"https://tracker.example.org/announce"}));
    EXPECT_EQ(read_torrent(fixture("binary.torrent")).info_hash,
              "643ae23a4d3db045a4af6e5506b75be75d9d60fa");
}

TEST(TorrentReader, TakesTheTrackersAClientWould) {
    struct Case {
        std::string others;
        std::vector<std::string> trackers;
    };
    const Case cases[] = {
        {"8:announce5:http1", {"http1"}},
        {"8:announce5:http113:announce-listll5:http2el5:http35:http2ee",
         {"http2", "http3"}},  // the list replaces announce; each tracker once
        {"8:announce5:http113:announce-listle", {"http1"}},      // an empty list names none
        {"13:announce-listl5:http2li7e0:5:http3ee", {"http3"}},  // only text, and not empty
        {"8:announcei1e", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_torrent(torrent_with("d" + pieces + "e", c.others)).trackers, c.trackers)
            << c.others;
}

TEST(Magnet, EncodesEachValueAndKeepsWithinTheLimit) {
    torrent_facts t{std::string(40, 'a'),
                    "D\xc3\xa9j\xc3\xa0 & =%+\0/~"s,
                    {"udp://t.example:80/a?b=c", "https://u.example/"}};
    const std::string xt = "magnet:?xt=urn:btih:" + std::string(40, 'a');
    const std::string dn = "&dn=D%C3%A9j%C3%A0%20%26%20%3D%25%2B%00%2F~";
    const std::string tr1 = "&tr=udp%3A%2F%2Ft.example%3A80%2Fa%3Fb%3Dc";
    const std::string tr2 = "&tr=https%3A%2F%2Fu.example%2F";
    struct Case {
        size_t limit;
        std::string link;
        bool name_left_out;
        size_t trackers_left_out;
    };
    const Case cases[] = {
        {3072, xt + dn + tr1 + tr2, false, 0},
        {(xt + dn + tr1 + tr2).size(), xt + dn + tr1 + tr2, false, 0},
        {(xt + dn + tr1 + tr2).size() - 1, xt + dn + tr1, false, 1},
        // Once a tracker does not fit, the later ones stay out too, so that the first tiers win.
        {(xt + dn + tr2).size(), xt + dn, false, 2},
        {(xt + tr1).size(), xt + tr1, true, 1},
    };
    for (const Case& c : cases) {
        magnet_link m = make_magnet(t, c.limit);
        EXPECT_EQ(m.link, c.link) << c.limit;
        EXPECT_EQ(m.name_left_out, c.name_left_out) << c.limit;
        EXPECT_EQ(m.trackers_left_out, c.trackers_left_out) << c.limit;
    }
    EXPECT_EQ(make_magnet({std::string(40, 'b'), "", {}}, 3072).link,
              "magnet:?xt=urn:btih:" + std::string(40, 'b'));
}

}  // namespace
