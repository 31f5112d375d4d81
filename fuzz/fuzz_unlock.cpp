// The hosted-file reader.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char *url = nullptr, *name = nullptr;
    long long fsize = 0;
    char msg[HVDL_MSG_SIZE];
    int rc = hvdl_parse_unlock(reinterpret_cast<const char*>(data), size, &url, &name, &fsize, msg,
                               sizeof msg);
    if (rc != HVRCH_OK) {
        // This path returns without freeing, so a text left behind by a failed read would leak.
        FUZZ_CHECK(url == nullptr && name == nullptr);
        return 0;
    }
    FUZZ_CHECK(url != nullptr && url[0] != '\0');
    // Only the url is required on success; name may be null, which free accepts.
    free(url);
    free(name);
    return 0;
}
