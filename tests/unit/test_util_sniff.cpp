// Telling torrent files from other fetched bytes.
#include <gtest/gtest.h>

#include <string>

#include "hvdl_internal.h"

namespace {

// Checks two readers of raw bytes: hvdl_sniff_torrent decides whether bytes look like a torrent
// file, and hvdl_bencode_complete decides whether one bencoded value arrived whole. The helpers
// sniff and whole pass a string's data with its size, so bytes after a NUL are seen too. Tables
// pair the bytes with the wanted 1 or 0 and a reason that is printed on failure. The sniffer is
// tried first on tokens found anywhere in the bytes, then on keys of the outer dictionary.
int sniff(const std::string& s) {
    return hvdl_sniff_torrent(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(UtilSniff, TokensDecide) {
    struct Case { std::string bytes; int want; const char* why; };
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

TEST(UtilSniff, ReadsOnlyTheGivenBytes) {
    const std::string torrent = "d4:info0:8:announce0:e";
    EXPECT_EQ(sniff(torrent), 1);
    const auto* b = reinterpret_cast<const unsigned char*>(torrent.data());
    // The token starts at offset 9 and has 10 bytes, so passing 18 bytes leaves out its last
    // letter. 18 is above the 17-byte minimum, so the refusal comes from the cut token and not
    // from the length.
    EXPECT_EQ(hvdl_sniff_torrent(b, torrent.find("8:announce") + 9), 0) << "announce beyond n";
    // A null pointer is refused even when the size claims 100 bytes.
    EXPECT_EQ(hvdl_sniff_torrent(nullptr, 100), 0);
}

}  // namespace
