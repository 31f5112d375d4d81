// The add-result reader: its payload text goes to the host unchanged, so it must be JSON.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char *payload = nullptr, *url = nullptr, *name = nullptr;
    long long isize = 0;
    char msg[HVDL_MSG_SIZE];
    int rc = hvdl_parse_added(Op(msg, sizeof msg), reinterpret_cast<const char*>(data), size,
                              &payload, &url, &name, &isize);
    if (rc != HVRCH_OK) {
        FUZZ_CHECK(payload == nullptr && url == nullptr && name == nullptr);
        return 0;
    }
    FUZZ_CHECK(payload != nullptr && is_json(payload));
    FUZZ_CHECK(strncmp(payload, "{\"Files\":[", 10) == 0);
    if (url != nullptr) FUZZ_CHECK(url[0] != '\0');
    free(payload);
    free(url);
    free(name);
    return 0;
}
