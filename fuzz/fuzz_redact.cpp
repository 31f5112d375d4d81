// The URL redactor: after every "?" or "&", an apikey parameter reads "apikey=***", and the
// copy fits the buffer it was given.
#include "fuzz_support.h"

// Checks that every apikey parameter of `out` is masked; the copy may end inside the mask.
static bool masked(const char* out) {
    for (const char* p = out; *p; p++) {
        if ((*p != '?' && *p != '&') || !ci_prefix(p + 1, "apikey=")) continue;
        const char* v = p + 8;
        size_t stars = strspn(v, "*");
        if (v[stars] == '\0') continue;
        if (stars != 3 || (v[3] != '&' && v[3] != '#')) return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t n = data[0] * 9;
    std::string url = as_text(data + 1, size - 1);
    std::string out(n + 8, '\x7f');
    hvdl_redact_into(url.c_str(), &out[0], n);
    if (n == 0) {
        FUZZ_CHECK(out[0] == '\x7f');
        return 0;
    }
    FUZZ_CHECK(memchr(out.data(), '\0', n) != nullptr);
    FUZZ_CHECK(masked(out.c_str()));
    char area[2048];
    hvdl_redact_into(url.c_str(), area, sizeof area);
    FUZZ_CHECK(strcmp(hvdl_redact(url.c_str()), area) == 0);
    return 0;
}
