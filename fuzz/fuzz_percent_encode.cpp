// The percent-encoder: only unreserved bytes and upper-case escapes come out, and decoding
// gives the input back.
#include "fuzz_support.h"

// Lower-case digits give -1, so "%2f" fails the check below; so does an escape cut short by the
// NUL.
static int hex(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = as_text(data, size);
    char* e = halvex_percent_encode(text.c_str());
    FUZZ_CHECK(e != nullptr);
    std::string back;
    for (const char* p = e; *p; p++) {
        if (*p != '%') {
            FUZZ_CHECK(halvex_unreserved(static_cast<unsigned char>(*p)));
            back += *p;
            continue;
        }
        FUZZ_CHECK(hex(p[1]) >= 0 && hex(p[2]) >= 0);
        // For "%2F" this is 2 * 16 + 15 = 47, a slash.
        char c = static_cast<char>(hex(p[1]) * 16 + hex(p[2]));
        // A byte that may stand plain must not be escaped.
        FUZZ_CHECK(!halvex_unreserved(static_cast<unsigned char>(c)));
        back += c;
        // Skips the two digits; the loop's own step passes the '%'.
        p += 2;
    }
    FUZZ_CHECK(back == text);
    free(e);
    return 0;
}
