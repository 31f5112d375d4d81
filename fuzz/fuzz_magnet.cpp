// The magnet test, against the rule written out here.
#include "fuzz_support.h"

static int reference_magnet(const std::string& link) {
    if (link.compare(0, 8, "magnet:?") != 0) return 0;
    size_t at = link.find("xt=urn:btih:");
    if (at == std::string::npos) return 0;
    // Without a later '&', find gives npos and the huge count makes substr take the rest of the
    // link. In "magnet:?xt=urn:btih:AB&dn=x", `at` is 8, the hash starts at 20 and is "AB", too
    // short for either form.
    std::string hash = link.substr(at + 12, link.find('&', at + 12) - (at + 12));
    auto all = [&](const char* set) { return hash.find_first_not_of(set) == std::string::npos; };
    if (hash.size() == 32) return all("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz234567");
    if (hash.size() == 40) return all("0123456789abcdefABCDEF");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string link = as_text(data, size);
    FUZZ_CHECK(hvdl_link_is_magnet(link.c_str()) == reference_magnet(link));
    // Both exports must give the same answer.
    FUZZ_CHECK(hvdl_is_magnet_link(link.c_str()) == reference_magnet(link));
    return 0;
}
