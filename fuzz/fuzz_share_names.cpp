// The names the service lists, as hvdl serve shows them. The input's first byte picks the
// folder listed (the downloader's links, the seedbox's torrents, or one torrent's files, whose
// names may hold folders); the rest is cut at bytes 0x1E into items of three fields: a name,
// an identifier, and a byte whose low bit makes the item a folder and whose next bit gives it
// a size. Every byte of a name reaches the listing: a JSON text cannot carry ill-formed UTF-8,
// so such a byte goes as the character of its value.
//
// Every folder of the listing, however deep, names its children with segments that are unique
// there, at most 255 bytes of well-formed UTF-8, never "", "." or "..", and free of "/" and of
// control characters. Each folder's multistatus stays well formed with namespaces, shows each
// child's name as its displayname, and gives it an href that reads back to its path.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "serve/multistatus.h"
#include "serve/names.h"
#include "serve/share_tree.h"
#include "share_xml.h"

namespace {

const std::time_t now = 784111777;

// `s` as a JSON string literal.
std::string json_string(const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        size_t at = i;
        long cp = next_code_point(s, &i);
        bool lone = cp < 0;
        if (lone) {
            cp = static_cast<unsigned char>(s[at]);
            i = at + 1;
        }
        if (!lone && cp >= 0x20 && cp != '"' && cp != '\\') {
            out.append(s, at, i - at);
            continue;
        }
        out += "\\u00";
        out += hex[cp >> 4];
        out += hex[cp & 15];
    }
    return out + '"';
}

std::string listing_json(const std::string* f, size_t n, bool torrents) {
    std::string out = "[";
    for (size_t i = 0; i + 1 < n; i += 3) {
        unsigned flags =
            i + 2 < n && !f[i + 2].empty() ? static_cast<unsigned char>(f[i + 2][0]) : 0;
        if (out.size() > 1) out += ',';
        out += "{\"name\":" + json_string(f[i]) + ",\"id\":" + json_string(f[i + 1]);
        if (flags & 2) out += ",\"size\":" + std::to_string(flags);
        if (torrents && (flags & 1)) out += ",\"folder\":true,\"path\":" + json_string(f[i + 1]);
        out += '}';
    }
    return out + ']';
}

bool has_control(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        long cp = next_code_point(s, &i);
        if (cp < 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    }
    return false;
}

void check_folder(const std::vector<std::string>& path, const share_item& self,
                  const share_listing& children) {
    std::set<std::string> seen;
    std::vector<dav_resource> resources{{share_href(path, true), &self}};
    for (const share_item& k : children) {
        const std::string& s = k.segment;
        FUZZ_CHECK(!s.empty() && s != "." && s != ".." && s.size() <= 255);
        FUZZ_CHECK(s.find('/') == std::string::npos && !has_control(s));
        FUZZ_CHECK(seen.insert(s).second);
        std::vector<std::string> child = path;
        child.push_back(s);
        resources.push_back({share_href(child, k.folder), &k});
        if (k.folder) check_folder(child, k, k.children);
    }
    const std::string xml = multistatus(resources, propfind_request{});
    pugi::xml_document doc;
    parse_answer(xml, &doc);
    pugi::xpath_node_set responses = doc.select_nodes("/D:multistatus/D:response");
    FUZZ_CHECK(responses.size() == resources.size());
    for (size_t i = 1; i < resources.size(); ++i) {
        pugi::xml_node r = responses[i].node();
        std::vector<std::string> segs;
        bool folder_form = false;
        FUZZ_CHECK(split_share_path(r.child("D:href").text().get(), &segs, &folder_form));
        FUZZ_CHECK(segs.size() == path.size() + 1 && segs.back() == resources[i].item->segment);
        FUZZ_CHECK(folder_form == resources[i].item->folder);
        std::string shown = r.select_node(".//D:displayname").node().text().get();
        // U+FFFE and U+FFFF, which XML cannot hold, are shown as U+FFFD.
        FUZZ_CHECK(shown == resources[i].item->segment ||
                   resources[i].item->segment.find("\xEF\xBF\xBE") != std::string::npos ||
                   resources[i].item->segment.find("\xEF\xBF\xBF") != std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const folders[] = {"downloader", "seedbox", "t1"};
    const std::string folder = folders[data[0] % 3];
    std::string f[96];
    size_t n = split_fields(data + 1, size - 1, f, 96);
    first_seen_book book;
    share_listing listing = listing_of(folder, listing_json(f, n, folder == "seedbox"), book, now);
    share_item self;
    self.segment = folder;
    self.folder = true;
    check_folder({folder}, self, listing);
    return 0;
}
