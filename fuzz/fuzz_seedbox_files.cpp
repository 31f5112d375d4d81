// The reader of one torrent's files.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hvdl_links ls = {};
    int nonempty = -1;
    char* torrent = nullptr;
    char msg[HVDL_MSG_SIZE];
    int rc = hvdl_parse_seedbox_files(reinterpret_cast<const char*>(data), size, &ls, &nonempty,
                                      &torrent, msg, sizeof msg);
    if (rc != HVRCH_OK) {
        FUZZ_CHECK(ls.n == 0 && nonempty == 0 && torrent == nullptr);
        return 0;
    }
    FUZZ_CHECK(nonempty == (ls.n > 0 ? 1 : 0));
    FUZZ_CHECK(torrent != nullptr && is_json(torrent));
    hvdl_links_free(&ls);
    free(torrent);
    return 0;
}
