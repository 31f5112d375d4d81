// The download configuration reader.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = as_text(data, size);
    hvdl_dlcfg c = {};
    char msg[HVDL_MSG_SIZE];
    int rc = hvdl_dlcfg_parse(Op(msg, sizeof msg), text.c_str(), &c);
    FUZZ_CHECK(rc == HVRCH_OK || rc == HVRCH_E_CONFIG);
    FUZZ_CHECK((rc == HVRCH_OK) == (c.link != nullptr));
    if (c.link != nullptr) FUZZ_CHECK(strlen(c.link) >= 1 && strlen(c.link) <= HVDL_MAX_LINK);
    hvdl_dlcfg_free(&c);
    FUZZ_CHECK(c.link == nullptr);
    return 0;
}
