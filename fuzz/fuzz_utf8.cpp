// The UTF-8 cleaner, against a decoder written from RFC 3629 here: what it keeps is well-formed,
// and it keeps a well-formed text whole.
#include "fuzz_support.h"

static int reference_utf8_ok(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        // The lead byte's top bits give the length; a stray continuation byte such as 0x80 matches
        // none and gives 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) return 0;
        // The shift keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        unsigned cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return 0;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms fail here: C0 80 decodes to 0, below the two-byte minimum of 0x80.
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        i += len;
    }
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = as_text(data, size);
    text.resize(strlen(text.c_str()));
    std::string kept = text;
    hvdl_utf8_clean(&kept[0]);
    kept.resize(strlen(kept.c_str()));
    FUZZ_CHECK(reference_utf8_ok(reinterpret_cast<const unsigned char*>(kept.data()), kept.size()));
    // Equality works both ways: well-formed text must come back unchanged, and malformed text must
    // come back altered.
    FUZZ_CHECK((kept == text) ==
               reference_utf8_ok(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    return 0;
}
