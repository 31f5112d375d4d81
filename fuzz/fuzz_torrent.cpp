// hvdl's torrent reader: its bencode check against the plug-in's own walker, views that give
// the input back byte for byte, and magnet links that the plug-in takes for magnets.
#include <string_view>

#include "files/bencode.h"
#include "files/torrent.h"
#include "fuzz_support.h"

namespace {

std::string string_value(std::string_view s) {
    return std::to_string(s.size()) + ":" + std::string(s);
}

// The value written back from its views, in the one canonical form the check accepts.
std::string rewrite(const bencode_value& v) {
    if (v.is_integer()) return "i" + std::to_string(v.integer()) + "e";
    if (v.is_string()) return string_value(v.text());
    std::string out(1, v.bytes()[0]);
    if (v.is_list())
        v.for_each_item([&out](const bencode_value& item) { out += rewrite(item); });
    else
        v.for_each_member([&out](std::string_view key, const bencode_value& member) {
            out += string_value(key) + rewrite(member);
        });
    return out + "e";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool whole = bencode_check(bytes).empty();
    if (whole) {
        // Stricter than the plug-in's walker, which lets leading zeros and trailing blanks pass.
        FUZZ_CHECK(hvdl_bencode_complete(data, size) == 1);
        FUZZ_CHECK(rewrite(bencode_value(bytes)) == bytes);
        // No whole value begins another, so a value cut short is never whole.
        FUZZ_CHECK(!bencode_check(bytes.substr(0, size - 1)).empty());
        FUZZ_CHECK(!bencode_check(bytes.substr(0, size / 2)).empty());
    }
    try {
        torrent_facts t = read_torrent(bytes);
        FUZZ_CHECK(whole);
        FUZZ_CHECK(t.info_hash.size() == 40);
        magnet_link m = make_magnet(t, 3072);
        FUZZ_CHECK(m.link.size() <= 3072);
        FUZZ_CHECK(m.link.find('\0') == std::string::npos);
        FUZZ_CHECK(hvdl_is_magnet_link(m.link.c_str()) == 1);
    } catch (const torrent_error&) {
    }
    return 0;
}
