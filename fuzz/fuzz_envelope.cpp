// The envelope reader, given the raw bytes with no terminating NUL.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    yyjson_doc* doc = reinterpret_cast<yyjson_doc*>(1);
    yyjson_val* val = reinterpret_cast<yyjson_val*>(1);
    char msg[HVDL_MSG_SIZE];
    int rc = hvdl_parse_envelope(Op(msg, sizeof msg), reinterpret_cast<const char*>(data), size,
                                 &doc, &val);
    FUZZ_CHECK(rc <= 0 && rc >= HVRCH_E_BUFFER);
    FUZZ_CHECK(rc == HVRCH_OK || rc == HVRCH_E_AUTH || rc == HVRCH_E_NOTFOUND ||
               rc == HVRCH_E_RATE || rc == HVRCH_E_PROTOCOL);
    FUZZ_CHECK((rc == HVRCH_OK) == (doc != nullptr && val != nullptr));
    if (rc != HVRCH_OK) FUZZ_CHECK(doc == nullptr && val == nullptr);
    if (rc != HVRCH_OK) FUZZ_CHECK(memchr(msg, '\0', sizeof msg) != nullptr);
    yyjson_doc_free(doc);
    return 0;
}
