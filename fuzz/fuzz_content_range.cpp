// hvdl's Content-Range reader against a plain reading of the field's grammar: "bytes" in any
// letter case, one space, then FIRST-LAST/TOTAL, FIRST-LAST/* or */TOTAL, each number at most
// 18 digits once its leading zeros are gone. It takes exactly those, and then only a range that
// lies in the file (first <= last < total); anything else gives no number at all.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "transfer/content_range.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "content_range: %s\n", what);
    std::abort();
}

// The number of digits at `*at`, read and passed; -1 when there is none or it is too large.
int64_t number_at(const std::string& s, size_t* at) {
    size_t i = *at;
    int64_t value = 0;
    int significant = 0;
    bool any = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        any = true;
        if (significant == 0 && s[i] == '0') continue;
        if (++significant > 18) return -1;
        value = value * 10 + (s[i] - '0');
    }
    *at = i;
    return any ? value : -1;
}

content_range reference(const std::string& v) {
    const content_range none;
    size_t space = v.find(' ');
    if (space != 5) return none;
    for (size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(v[i])) != "bytes"[i]) return none;
    content_range r;
    size_t at = 6;
    if (v.compare(at, 2, "*/") == 0) {
        at += 2;
        r.total = number_at(v, &at);
        return r.total >= 0 && at == v.size() ? r : none;
    }
    r.first = number_at(v, &at);
    if (r.first < 0 || at >= v.size() || v[at++] != '-') return none;
    r.last = number_at(v, &at);
    if (r.last < 0 || at >= v.size() || v[at++] != '/') return none;
    if (v.compare(at, std::string::npos, "*") != 0) {
        r.total = number_at(v, &at);
        if (r.total < 0 || at != v.size()) return none;
    }
    if (r.first > r.last || (r.total >= 0 && r.last >= r.total)) return none;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string v(reinterpret_cast<const char*>(data), size);
    const content_range got = parse_content_range(v), want = reference(v);
    check(got.first == want.first && got.last == want.last && got.total == want.total,
          "the reader and the grammar disagree");
    // What the callers rely on, said once more on its own.
    check((got.first < 0) == (got.last < 0), "a range with only one end");
    if (got.first >= 0)
        check(got.first <= got.last && (got.total < 0 || got.last < got.total),
              "a range that does not lie in the file");
    return 0;
}
