// The torrent sniffer, on exactly the input's bytes, against a plain token search.
#include "fuzz_support.h"

static bool has(const uint8_t* b, size_t n, const char* tok) {
    return memmem(b, n, tok, strlen(tok)) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int want = size >= 16 && data[0] == 'd' && has(data, size, "4:info") &&
               (has(data, size, "8:announce") ||
                (has(data, size, "6:length") && has(data, size, "4:path")));
    FUZZ_CHECK(hvdl_sniff_torrent(data, size) == want);
    FUZZ_CHECK(hvdl_is_torrent_file(reinterpret_cast<const char*>(data), size) == want);
    return 0;
}
