// The downloader listing reader, then the listing the host would receive from its rows.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hvdl_links ls = {};
    char* list_json = reinterpret_cast<char*>(1);
    char msg[HVDL_MSG_SIZE];
    int rc = hvdl_parse_downloader_list(reinterpret_cast<const char*>(data), size, &ls, &list_json,
                                        msg, sizeof msg);
    FUZZ_CHECK(list_json == nullptr);
    if (rc != HVRCH_OK) FUZZ_CHECK(ls.n == 0 && ls.v == nullptr);
    FUZZ_CHECK(ls.n <= HVDL_MAX_ROWS && ls.n <= ls.cap);
    for (size_t i = 0; i < ls.n; i++)
        if (ls.v[i].name == nullptr) FUZZ_CHECK(ls.v[i].id == nullptr);
    hvdl_links_free(&ls);
    FUZZ_CHECK(ls.n == 0 && ls.v == nullptr && ls.cap == 0);
    return 0;
}
