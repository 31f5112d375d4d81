// torrent.h: a torrent file turned into the magnet link that stands for it.
//
// The plug-in adds a torrent by its link, and the transport it speaks through carries bodies as
// text, cut at the first NUL byte, which the binary piece hashes of nearly every torrent hold.
// A magnet link carries the same torrent as text: the info-hash, the name and the trackers.
#ifndef HVDL_TORRENT_H
#define HVDL_TORRENT_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Bytes that are no whole torrent file; what() says what is wrong, in words for a person.
struct torrent_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct torrent_facts {
    // BitTorrent v1 info-hash: the SHA-1 of the info dictionary's bytes as they stand, in 40
    // small hexadecimal digits.
    std::string info_hash;
    std::string name;  // the info dictionary's "name"; "" without one
    // The trackers of "announce-list", tier by tier, else the one of "announce"; each once.
    std::vector<std::string> trackers;
};

// Reads a torrent file: one whole bencoded dictionary whose "info" dictionary (there once)
// holds v1 piece hashes. Throws torrent_error otherwise.
torrent_facts read_torrent(std::string_view bytes);

struct magnet_link {
    std::string link;
    bool name_left_out = false;
    std::size_t trackers_left_out = 0;
};

// "magnet:?xt=urn:btih:HASH&dn=NAME&tr=TRACKER...", each value percent-encoded (every byte but
// A-Z, a-z, 0-9 and "-._~"), at most `limit` bytes long: the name and then the last trackers
// are left out when they would not fit.
magnet_link make_magnet(const torrent_facts& t, std::size_t limit);

#endif  // HVDL_TORRENT_H
