// The bencode walker against an independent recursive reading of the same grammar
// (bencode_read), and the promise it exists for: a whole value cut short is never whole.
#include "fuzz_support.h"

namespace {

bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool whole(const uint8_t* b, size_t n, size_t* end) {
    size_t i = 0;
    if (!bencode_read(b, n, &i, 0)) return false;
    *end = i;
    while (i < n && is_blank(b[i])) i++;
    return i == n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t end = 0;
    const bool want = whole(data, size, &end);
    FUZZ_CHECK(hvdl_bencode_complete(data, size) == (want ? 1 : 0));
    if (want) {
        FUZZ_CHECK(hvdl_bencode_complete(data, end - 1) == 0);
        FUZZ_CHECK(hvdl_bencode_complete(data, end / 2) == 0);
    }
    return 0;
}
