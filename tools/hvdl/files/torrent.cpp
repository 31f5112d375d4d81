#include "files/torrent.h"

#include <openssl/evp.h>

#include <algorithm>

#include "files/bencode.h"
#include "halvex-io.h"

namespace {

std::string sha1_hex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha1(), nullptr) != 1 || len != 20)
        throw std::runtime_error("cannot compute the torrent's SHA-1 info-hash");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }
    return hex;
}

// The plug-in's own rule for URL components, applied to bytes that may hold NUL.
std::string percent_encode(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (halvex_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The tracker URLs a client would use: "announce-list" (tier by tier) when it names any, since
// it then replaces "announce"; otherwise "announce".
std::vector<std::string> trackers_of(const bencode_value& torrent) {
    std::vector<std::string> out;
    auto add = [&out](const bencode_value& v) {
        std::string url(v.text());
        if (v.is_string() && !url.empty() && std::find(out.begin(), out.end(), url) == out.end())
            out.push_back(url);
    };
    if (auto tiers = torrent.find("announce-list"))
        tiers->for_each_item([&](const bencode_value& tier) { tier.for_each_item(add); });
    if (auto announce = torrent.find("announce"); out.empty() && announce) add(*announce);
    return out;
}

}  // namespace

torrent_facts read_torrent(std::string_view bytes) {
    // Whatever else it is (a web page, a text, an archive) is told apart at its first byte.
    if (bytes.empty() || bytes[0] != 'd')
        throw torrent_error("it does not begin as a torrent file does, with a bencoded dictionary");
    std::string wrong = bencode_check(bytes);
    if (!wrong.empty()) throw torrent_error(wrong);
    bencode_value torrent(bytes);
    std::optional<bencode_value> info = torrent.find("info");
    if (!info || !info->is_dictionary()) throw torrent_error("it has no info dictionary");
    // Two would leave open which one the torrent's hash stands for.
    if (torrent.count("info") > 1) throw torrent_error("it has more than one info dictionary");
    std::optional<bencode_value> pieces = info->find("pieces");
    if (!pieces) {
        // Only a v1 info-hash names a torrent in "urn:btih:".
        if (auto version = info->find("meta version"); version && version->integer() == 2)
            throw torrent_error("a BitTorrent v2-only torrent, which has no v1 info-hash");
        throw torrent_error("its info dictionary has no piece hashes");
    }
    if (!pieces->is_string() || pieces->text().empty() || pieces->text().size() % 20 != 0)
        throw torrent_error("its piece hashes are not a whole number of 20-byte SHA-1 hashes");
    torrent_facts t;
    t.info_hash = sha1_hex(info->bytes());
    if (auto name = info->find("name"); name && name->is_string()) t.name = name->text();
    t.trackers = trackers_of(torrent);
    return t;
}

magnet_link make_magnet(const torrent_facts& t, std::size_t limit) {
    magnet_link m;
    m.link = "magnet:?xt=urn:btih:" + t.info_hash;
    auto append = [&m, limit](const char* key, std::string_view value) {
        std::string part = std::string("&") + key + "=" + percent_encode(value);
        if (m.link.size() + part.size() > limit) return false;
        m.link += part;
        return true;
    };
    if (!t.name.empty()) m.name_left_out = !append("dn", t.name);
    for (const std::string& tracker : t.trackers)
        if (m.trackers_left_out > 0 || !append("tr", tracker)) m.trackers_left_out++;
    return m;
}
