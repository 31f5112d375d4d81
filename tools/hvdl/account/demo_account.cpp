#include "account/demo_account.h"

#include <cstdio>
#include <cstdlib>

#include "account/service_routes.h"
#include "base/host.h"
#include "terminal/render.h"

const char* const demo_api_key = "demo-sample-key";

namespace {

std::string url_encode(const std::string& s) {
    char* enc = halvex_percent_encode(s.c_str());
    if (enc == nullptr) throw host_error(exit_host, "out of memory");
    std::string out = enc;
    std::free(enc);
    return out;
}

// The whole URL the plug-in sends for `endpoint` (query included), with the key appended last.
std::string service_url(const plugin& p, const std::string& endpoint) {
    char sep = endpoint.find('?') == std::string::npos ? '?' : '&';
    return p.base_url() + endpoint + sep + "apikey=" + url_encode(demo_api_key);
}

// The answer `value` to `route` with `query`; `beside` holds members of the envelope that follow
// "value" (",\"pagination\":{...}").
void script(const plugin& p, const service_route& route, const std::string& query,
            const std::string& value, const std::string& beside = "") {
    std::string body = "{\"success\":true,\"value\":" + value + beside + "}";
    int rc = p.fake_set(route.method, service_url(p, route_target(route, query)).c_str(), 200,
                        body.c_str());
    if (rc != HVRCH_OK) throw host_error(exit_for_result(rc), "cannot script the sample account");
}

const char* const account_infos =
    R"j({"email":"sample@example.org","username":"sample","premiumLeft":2592000,)j"
    R"j("accountType":1})j";

const char* const sample_links[] = {
    R"j({"id":"dl-1a2b","name":"Big.Buck.Bunny.2008.1080p.mkv","size":276134947,)j"
    R"j("downloadUrl":"https://dl.example.net/sample/Big.Buck.Bunny.2008.1080p.mkv"})j",
    R"j({"id":"dl-3c4d","name":"Cosmos.Laundromat.S01E01.720p.mkv","size":158334976,)j"
    R"j("downloadUrl":"https://dl.example.net/sample/Cosmos.Laundromat.S01E01.720p.mkv"})j",
    R"j({"id":"dl-5e6f","name":"Sintel.2010.Soundtrack.flac","size":41943040,)j"
    R"j("downloadUrl":"https://dl.example.net/sample/Sintel.2010.Soundtrack.flac"})j",
};
constexpr int sample_count = sizeof sample_links / sizeof sample_links[0];

// The sample store: the links above and recordings of a talk series after them, three pages of
// the service's 50.
constexpr int demo_links = 130;
constexpr int demo_page = static_cast<int>(downloader_page_size);

// Link `n` of the store, counted from 0.
std::string demo_link(int n) {
    if (n < sample_count) return sample_links[n];
    char name[64];
    std::snprintf(name, sizeof name, "Open.Talks.E%03d.720p.mkv", n - sample_count + 1);
    return "{\"id\":\"dl-talk-" + std::to_string(n) + "\",\"name\":\"" + name +
           "\",\"size\":" + std::to_string(104857600 + n * 1048576) +
           ",\"downloadUrl\":\"https://dl.example.net/sample/" + name + "\"}";
}

// Page `page` of the store as the service answers it: the links, then where the page stands.
void script_downloader_page(const plugin& p, int page) {
    const int pages = (demo_links + demo_page - 1) / demo_page;
    std::string links = "[";
    for (int n = page * demo_page; n < demo_links && n < (page + 1) * demo_page; ++n)
        links += (n > page * demo_page ? "," : "") + demo_link(n);
    std::string beside = ",\"pagination\":{\"page\":" + std::to_string(page) +
                         ",\"pages\":" + std::to_string(pages) +
                         ",\"next\":" + std::to_string(page + 1 < pages ? page + 1 : -1) +
                         ",\"previous\":" + std::to_string(page - 1) + "}";
    script(p, downloader_list_route,
           "page=" + std::to_string(page) + "&perPage=" + std::to_string(demo_page), links + "]",
           beside);
}

const char* const torrent_steel =
    R"j({"id":"sb-71","name":"Tears of Steel (2012)","totalSize":1181116006,"status":100,)j"
    R"j("files":[{"id":"sb-71-0","name":"Tears.of.Steel.2012.1080p.mkv","size":1073741824,)j"
    R"j("downloadUrl":"https://dl.example.net/sample/Tears.of.Steel.2012.1080p.mkv"},)j"
    R"j({"id":"sb-71-1","name":"Tears.of.Steel.2012.srt","size":107374182,)j"
    R"j("downloadUrl":"https://dl.example.net/sample/Tears.of.Steel.2012.srt"}]})j";

const char* const torrent_dream =
    R"j({"id":"sb-84","name":"Elephants Dream S01","totalSize":629145600,"status":6,)j"
    R"j("files":[{"id":"sb-84-0","name":"Elephants.Dream.S01E01.mkv","size":314572800,)j"
    R"j("downloadUrl":"https://dl.example.net/sample/Elephants.Dream.S01E01.mkv"},)j"
    R"j({"id":"sb-84-1","name":"Elephants.Dream.S01E02.mkv","size":314572800,)j"
    R"j("downloadUrl":"https://dl.example.net/sample/Elephants.Dream.S01E02.mkv"}]})j";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// A magnet's value as the service reads it: each "%XX" is the byte it stands for.
std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = i + 2 < s.size() && s[i] == '%' ? hex_digit(s[i + 1]) : -1;
        int lo = hi >= 0 ? hex_digit(s[i + 2]) : -1;
        if (lo < 0) {
            out += s[i];
            continue;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// A name for an added link: the magnet's display name, else the last segment of its path.
std::string name_for_link(const std::string& link) {
    size_t dn = link.find("dn=");
    if (link.rfind("magnet:", 0) == 0 && dn != std::string::npos)
        return percent_decode(link.substr(dn + 3, link.find('&', dn) - dn - 3));
    std::string path = link.substr(0, link.find_first_of("?#"));
    std::string last = path.substr(path.find_last_of('/') + 1);
    return last.empty() ? "added-link" : last;
}

}  // namespace

void script_demo_account(const plugin& p) {
    p.use_fake();
    script(p, account_infos_route, "", account_infos);
    for (int page = 0; page * demo_page < demo_links; ++page) script_downloader_page(p, page);
    script(p, seedbox_list_route, "page=-1&perPage=-1",
           std::string("[") + torrent_steel + "," + torrent_dream + "]");
    script(p, seedbox_list_route, "ids=sb-71", std::string("[") + torrent_steel + "]");
    script(p, seedbox_list_route, "ids=sb-84", std::string("[") + torrent_dream + "]");
}

void script_demo_add(const plugin& p, const std::string& link) {
    std::string name = name_for_link(link);
    std::string hosted = "{\"id\":\"dl-new\",\"name\":" + json_quote(name) +
                         ",\"size\":1048576,\"downloadUrl\":" +
                         json_quote("https://dl.example.net/sample/" + url_encode(name)) + "}";
    script(p, downloader_add_route, "url=" + url_encode(link) + "&password=", hosted);
}
