// The reader of one torrent's files.
#include "fuzz_support.h"
#include "seedbox_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hvdl_links ls = {};
    char msg[HVDL_MSG_SIZE];
    int rc = read_seedbox_answer(Op(msg, sizeof msg), reinterpret_cast<const char*>(data),
                                      size, &ls);
    if (rc != HVRCH_OK) FUZZ_CHECK(ls.n == 0 && ls.v == nullptr);
    hvdl_links_free(&ls);
    return 0;
}
