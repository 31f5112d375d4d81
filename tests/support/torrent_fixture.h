// A torrent file shaped like real ones: its "pieces" string holds binary SHA-1 piece hashes,
// and those almost always hold a NUL byte within the first few hundred bytes of the file.
#ifndef TORRENT_FIXTURE_H
#define TORRENT_FIXTURE_H

#include <string>

inline std::string real_shaped_torrent() {
    const std::string pieces(
        "\x8e\x1f\x00\xa3\x5c\x27\x90\x00\x41\xfe\x13\xb2\x00\x6d\x9a\x01"
        "\x3c\xd4\x77\x08\xc1\x00\x5e\x92\xab\x30\x4f\x00\x12\xe7\x88\x69"
        "\x0b\xf0\x00\x3d\x51\xa6\x2e\x94",
        40);
    return "d8:announce36:https://tracker.example.org/announce"
           "4:infod6:lengthi524288e4:name8:clip.mkv12:piece lengthi262144e"
           "6:pieces40:" +
           pieces + "ee";
}

#endif  // TORRENT_FIXTURE_H
