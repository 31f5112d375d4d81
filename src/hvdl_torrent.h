// hvdl_torrent.h: the torrent sniffer, the bencode walker and the magnet-link test. Not installed.
#ifndef HVDL_LIB_TORRENT_H
#define HVDL_LIB_TORRENT_H

#include "hvdl_internal.h"

int hvdl_sniff_torrent(const unsigned char* b, size_t n);
// 1 when the `n` bytes at `b` are one whole bencoded value, followed by nothing but white space;
// 0 for a value cut short, trailing bytes, or nesting deeper than HVDL_BENCODE_DEPTH.
#define HVDL_BENCODE_DEPTH 64
int hvdl_bencode_complete(const unsigned char* b, size_t n);
int hvdl_link_is_magnet(const char* link);
// 1 when each of the `n` bytes at `s` is a hexadecimal digit (so also for n == 0).
int hvdl_is_hex(const char* s, size_t n);

#endif  // HVDL_LIB_TORRENT_H
