// The settings parser: any text either fills a settings record or leaves it empty, and a
// filled record carries trimmed, non-empty texts; paging is on only where "Paging" reads true.
#include "fuzz_support.h"

static bool trimmed(const char* s) {
    // A null text is an absent setting and passes; a present one must hold at least one character.
    if (s == nullptr) return true;
    size_t n = strlen(s);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // The length test comes first, since an empty text would make n - 1 wrap around.
    return n > 0 && !blank(s[0]) && !blank(s[n - 1]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = as_text(data, size);
    hvdl_cfg c = {};
    char msg[HVDL_MSG_SIZE];
    int rc = hvdl_cfg_parse(Op(msg, sizeof msg), text.c_str(), &c);
    FUZZ_CHECK(rc == HVRCH_OK || rc == HVRCH_E_CONFIG || rc == HVDL_E_NOMEM);
    if (rc != HVRCH_OK) {
        FUZZ_CHECK(c.apikey == nullptr && c.id == nullptr && !c.paging);
        return 0;
    }
    FUZZ_CHECK(c.apikey != nullptr);
    FUZZ_CHECK(trimmed(c.apikey) && trimmed(c.id));
    FUZZ_CHECK(!c.paging || text.find("\"Paging\"") != std::string::npos ||
               text.find("\\u") != std::string::npos);
    hvdl_sess s = {};
    if (hvdl_sess_open(Op(msg, sizeof msg), &s, hvdl_io_fake(), &c) == HVRCH_OK)
        hvdl_sess_close(&s);
    hvdl_cfg_free(&c);
    return 0;
}
