// The torrent sniffer, on exactly the input's bytes, against a plain token search and a plain
// recursive reading of the outer dictionary's keys.
#include "fuzz_support.h"

namespace {

bool has(const uint8_t* b, size_t n, const char* tok) {
    return memmem(b, n, tok, strlen(tok)) != nullptr;
}

// The outer dictionary's keys, read in order up to the first entry that is cut short or
// malformed, show an "info" dictionary and "announce-list" or "nodes".
bool info_and_other_trackers(const uint8_t* b, size_t n) {
    bool info = false, trackers = false;
    size_t i = 1;
    while (i < n && b[i] != 'e') {
        const size_t key_at = i;
        if (!is_bencode_digit(b[i]) || !bencode_read(b, n, &i, 1)) break;
        const uint8_t* colon = static_cast<const uint8_t*>(memchr(b + key_at, ':', i - key_at));
        const std::string key(reinterpret_cast<const char*>(colon + 1), b + i - colon - 1);
        info = info || (key == "info" && i < n && b[i] == 'd');
        trackers = trackers || key == "announce-list" || key == "nodes";
        if (!bencode_read(b, n, &i, 1)) break;
    }
    return info && trackers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool begins = size >= 16 && data[0] == 'd';
    const bool tokens =
        has(data, size, "4:info") && (has(data, size, "8:announce") ||
                                      (has(data, size, "6:length") && has(data, size, "4:path")));
    const int want = begins && (tokens || info_and_other_trackers(data, size));
    FUZZ_CHECK(hvdl_sniff_torrent(data, size) == want);
    FUZZ_CHECK(hvdl_is_torrent_file(reinterpret_cast<const char*>(data), size) == want);
    return 0;
}
