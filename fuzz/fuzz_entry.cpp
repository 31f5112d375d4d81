// The entry reader and the stream answer built from it.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = as_text(data, size);
    char* link = nullptr;
    char msg[HVDL_MSG_SIZE];
    int rc = hvdl_entry_link(Op(msg, sizeof msg), text.c_str(), &link);
    FUZZ_CHECK(rc == HVRCH_OK || rc == HVRCH_E_CONFIG || rc == HVRCH_E_NOTFOUND);
    FUZZ_CHECK((rc == HVRCH_OK) == (link != nullptr));
    if (link == nullptr) return 0;
    FUZZ_CHECK(link[0] != '\0');
    hvdl_buf out = {};
    FUZZ_CHECK(hvdl_do_stream(Op(nullptr, msg, sizeof msg), link, &out) == HVRCH_OK);
    FUZZ_CHECK(is_json(out.p));
    hvdl_buf_free(&out);
    free(link);
    return 0;
}
