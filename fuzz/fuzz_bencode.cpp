// The bencode walker against an independent recursive reading of the same grammar, and the
// promise it exists for: a whole value cut short is never whole.
#include "fuzz_support.h"

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads one value at `*i`, with `open` lists and dictionaries around it.
bool value(const uint8_t* b, size_t n, size_t* i, int open) {
    if (*i >= n) return false;
    const uint8_t c = b[*i];
    if (c == 'i') {
        size_t j = *i + 1;
        if (j < n && b[j] == '-') j++;
        const size_t digits = j;
        while (j < n && is_digit(b[j])) j++;
        if (j == digits || j >= n || b[j] != 'e') return false;
        *i = j + 1;
        return true;
    }
    if (c == 'l' || c == 'd') {
        if (open == HVDL_BENCODE_DEPTH) return false;
        ++*i;
        for (;;) {
            if (*i >= n) return false;
            if (b[*i] == 'e') {
                ++*i;
                return true;
            }
            if (c == 'd' && !is_digit(b[*i])) return false;  // keys are strings
            if (!value(b, n, i, open + 1)) return false;
            if (c == 'd' && !value(b, n, i, open + 1)) return false;
        }
    }
    if (!is_digit(c)) return false;
    unsigned __int128 len = 0;
    size_t j = *i;
    for (; j < n && is_digit(b[j]); j++) {
        len = len * 10 + (b[j] - '0');
        if (len > n) return false;
    }
    if (j >= n || b[j] != ':' || len > n - j - 1) return false;
    *i = j + 1 + static_cast<size_t>(len);
    return true;
}

bool whole(const uint8_t* b, size_t n, size_t* end) {
    size_t i = 0;
    if (!value(b, n, &i, 0)) return false;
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
