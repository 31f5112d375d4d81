// Telling torrent files from other fetched bytes, whole torrent files from cut ones, and magnet
// links from other links.
#include <gtest/gtest.h>

#include <string>

#include "hvdl_torrent.h"
#include "torrent_fixture.h"

namespace {

int sniff(const std::string& s) {
    return hvdl_sniff_torrent(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(TorrentSniff, TokensDecide) {
    struct Case {
        std::string bytes;
        int want;
        const char* why;
    };
    const Case cases[] = {
        {"d8:announce3:url4:infod4:name1:xee", 1, "single-file torrent"},
        {"d4:infod6:lengthi1e4:pathl1:xeeee", 1, "files without announce"},
        {"d4:infod6:lengthi1e4:name1:xeeeee", 0, "length without path"},
        {"d4:infod4:pathl1:xe4:name1:xeeeee", 0, "path without length"},
        {"d8:announce3:url4:name1:xe", 0, "no info"},
        {"d6:lengthi1e4:pathl1:xe8:announce1:ue", 0, "no info, files and announce"},
        {"d4:info18:announce-paddingpadde", 1, "digit of a longer length counts"},
        {"d3:xyz0:4:info1:z8:announce", 1, "announce token ending exactly at the end"},
        {"d4:infoxxxxxxxxxxxxx8:announc", 0, "announce cut short by the end"},
        {"d4:infoxxxxxxxxxxxxx4:path6:lengt", 0, "length cut short by the end"},
        {"d4:info" + std::string("\0\xff\0", 3) + "8:announce", 1, "binary bytes between tokens"},
        {"<html>4:info8:announce</html>", 0, "must begin with d"},
        {"{\"d\":\"4:info8:announce\"}", 0, "JSON is not bencoding"},
        {"d4:info8:announc", 0, "16 bytes, announce incomplete"},
        {"d4:info8:announce", 1, "17 bytes is enough"},
        {std::string("d8:announce4:inf"), 0, "16 bytes without a whole info"},
        {std::string("d4:info8:announ"), 0, "15 bytes is never a torrent"},
        {"", 0, "empty"},
    };
    for (const Case& c : cases) EXPECT_EQ(sniff(c.bytes), c.want) << c.why;
}

// Torrents without an "announce" key name their trackers in "announce-list", or none at all
// and DHT nodes in "nodes": the outer dictionary's keys decide for them.
TEST(TorrentSniff, InfoWithAnnounceListOrNodesIsATorrent) {
    const std::string info = "4:infod6:lengthi1e4:name1:x12:piece lengthi16384e6:pieces0:e";
    const std::string trackers = "13:announce-listll9:http://t/el9:http://u/ee";
    const std::string nodes = "5:nodesll9:127.0.0.1i6881eee";
    struct Case {
        std::string bytes;
        int want;
        const char* why;
    };
    const Case cases[] = {
        {"d" + trackers + info + "e", 1, "announce-list and info"},
        {"d" + info + nodes + "e", 1, "trackerless: info, then nodes"},
        {"d7:comment1:c" + info + "7:private" + "i1e" + nodes + "e", 1, "other keys between"},
        {"d" + trackers + "4:infod6:pieces20:cut-short", 1,
         "keys read before a cut decide: info begins a dictionary"},
        {"d" + info + "5:nodes", 1, "a key read whole counts"},
        {"d" + trackers + "4:infoi1ee", 0, "info is no dictionary"},
        {"d" + trackers + "4:info5:dummye", 0, "info is a string"},
        {"d4:infod5:nodesll1:ai1eee6:lengthi1e4:name1:xee", 0, "nodes inside info"},
        {"d1:a5:nodes" + info + "e", 0, "nodes as a value, not a key"},
        {"d4:infod6:pieces20:cut" + nodes + "e", 0, "nodes only after a cut"},
        {"d" + trackers + "i1e" + info + "e", 0, "a key that is no string ends the reading"},
        {"d" + info + "e" + "5:nodes", 0, "after the dictionary ends"},
        {"l" + trackers + info + "e", 0, "must begin with d"},
        {" d" + trackers + info + "e", 0, "not even after a blank"},
        {"d" + info + "4:node" + "le" + "e", 0, "a shorter key"},
        {"d" + info + "6:nodes2" + "le" + "e", 0, "a longer key"},
        {"d" + info + "5:NODES" + "le" + "e", 0, "keys are exact"},
    };
    for (const Case& c : cases) EXPECT_EQ(sniff(c.bytes), c.want) << c.why;
}

TEST(TorrentSniff, ReadsOnlyTheGivenBytes) {
    const std::string torrent = "d4:info0:8:announce0:e";
    EXPECT_EQ(sniff(torrent), 1);
    const auto* b = reinterpret_cast<const unsigned char*>(torrent.data());
    EXPECT_EQ(hvdl_sniff_torrent(b, torrent.find("8:announce") + 9), 0) << "announce beyond n";
    EXPECT_EQ(hvdl_sniff_torrent(nullptr, 100), 0);
}

int whole(const std::string& s) {
    return hvdl_bencode_complete(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(TorrentBencode, TellsWholeValuesFromCutOnes) {
    const std::string real = real_shaped_torrent();
    const std::string text_only = "d8:announce3:url4:infod6:lengthi5e4:name1:a6:pieces3:xyzee";
    const std::string nested =
        std::string(HVDL_BENCODE_DEPTH, 'l') + std::string(HVDL_BENCODE_DEPTH, 'e');
    struct Case {
        std::string bytes;
        int want;
        const char* why;
    };
    const Case cases[] = {
        {real, 1, "binary piece hashes are fine when every byte arrives"},
        {real.substr(0, real.find('\0')), 0, "the same file cut at its first NUL, as text arrives"},
        {text_only, 1, "a torrent without NUL"},
        {text_only + "\r\n \t", 1, "white space after the value"},
        {text_only + "x", 0, "trailing bytes"},
        {"i1ei2e", 0, "two values"},
        {"d4:name5:ab", 0, "cut inside a string"},
        {"d6:lengthi10", 0, "cut inside an integer"},
        {"d4:pathl1:a1:b", 0, "cut inside a list"},
        {text_only.substr(0, text_only.size() - 1), 0, "the last e missing"},
        {"d4:name99:x", 0, "a string longer than what is left"},
        {"d4:name184467440737095516160:x", 0, "a length beyond any size"},
        {"d4:name:xe", 0, "a string without length"},
        {"di1ei2ee", 0, "a key that is not a string"},
        {"d4:namee", 0, "a key without value"},
        {"d1:ai-0e1:bi007ee", 1, "integers are read leniently: only completeness counts"},
        {"li-ei1.5eie", 0, "integers without digits or with a fraction"},
        {"le", 1, "an empty list"},
        {nested, 1, "nesting up to the depth limit"},
        {"l" + nested + "e", 0, "one level deeper is refused"},
        {"e", 0, "a lone end"},
        {"", 0, "nothing"},
    };
    for (const Case& c : cases) EXPECT_EQ(whole(c.bytes), c.want) << c.why;
    EXPECT_EQ(hvdl_bencode_complete(nullptr, 4), 0);
}

// ---- Magnet links ------------------------------------------------------------------------------

TEST(TorrentMagnet, NeedsAWellFormedBtihHash) {
    const std::string b32 = "abcdefghijklmnopqrstuvwxyz234567";
    const std::string hex = "0123456789abcdefABCDEF0123456789abcdef01";
    const std::string pre = "magnet:?xt=urn:btih:";
    struct Case {
        std::string link;
        int want;
        const char* why;
    };
    const Case cases[] = {
        {pre + hex, 1, "hexadecimal hash"},
        {pre + hex + "&dn=x", 1, "more parameters after the hash"},
        {pre + b32, 1, "base32 in small letters"},
        {"magnet:?dn=x&" + pre.substr(8) + hex, 1, "exact topic not first"},
        {pre + b32.substr(0, 31) + "1", 0, "base32 without 0, 1, 8, 9"},
        {pre + hex.substr(0, 39) + "g", 0, "g is not hexadecimal"},
        {pre + b32.substr(0, 31), 0, "31 bytes"},
        {pre + b32 + "a", 0, "33 bytes"},
        {pre + hex.substr(0, 39), 0, "39 bytes"},
        {pre + hex + "a", 0, "41 bytes"},
        {pre + hex + "#frag", 0, "only & ends the hash"},
        {"MAGNET:?xt=urn:btih:" + hex, 0, "prefix is case-sensitive"},
        {"magnet:?xt=urn:sha1:" + hex, 0, "another hash kind"},
        {pre + "zz&xt=urn:btih:" + hex, 0, "only the first topic counts"},
        {"https://x/?" + pre.substr(8) + hex, 0, "not a magnet"},
    };
    for (const Case& c : cases) EXPECT_EQ(hvdl_link_is_magnet(c.link.c_str()), c.want) << c.why;
    EXPECT_EQ(hvdl_link_is_magnet(nullptr), 0);
    EXPECT_EQ(hvdl_is_hex("09afAF", 6), 1);
    EXPECT_EQ(hvdl_is_hex("09afAG", 6), 0);
    EXPECT_EQ(hvdl_is_hex("zz", 0), 1);
}

}  // namespace
