#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hvdl_internal.h"

namespace bench {

#define BENCH_KEY "BENCHKEY0123456789abcdefghijklmn"

const char kSettings[] =
    "{\"RuntimeType\":\"DEBRIDLINK\",\"APIKey\":\"" BENCH_KEY "\",\"ID\":\"bench-account\"}";

std::string validate_url() { return HVDL_BASE_URL "/account/infos?apikey=" BENCH_KEY; }

std::string downloader_url() {
    return HVDL_BASE_URL "/downloader/list?page=0&perPage=50&apikey=" BENCH_KEY;
}

std::string seedbox_url() {
    return HVDL_BASE_URL "/seedbox/list?page=-1&perPage=-1&apikey=" BENCH_KEY;
}

std::string validate_answer() {
    return "{\"success\":true,\"value\":{\"pseudo\":\"bench\",\"email\":\"bench@example.org\","
           "\"accountType\":1,\"premiumLeft\":2591000,\"pts\":120,\"trafficshare\":0,"
           "\"vouchersUrl\":\"\",\"editPasswordUrl\":\"\",\"editEmailUrl\":\"\",\"viewSessidUrl\":"
           "\"\",\"upgradeAccountUrl\":\"\",\"registerDate\":\"2020-01-01\",\"serverDetected\":"
           "false,\"username\":\"bench\",\"avatar\":\"\",\"settings\":{\"twofactor\":false,"
           "\"emailsNews\":false}}}";
}

namespace {

// A release name of the kind the stores hold, different for every row.
std::string release_name(int i) {
    char name[160];
    snprintf(name, sizeof name, "Some.Show.Name.S%02dE%02d.1080p.WEB-DL.DDP5.1.H.264-GRP%04d.mkv",
             1 + i % 12, 1 + i % 24, i % 10000);
    return name;
}

std::string row_id(char prefix, int i) {
    char id[32];
    snprintf(id, sizeof id, "%c%08x%04x", prefix, (unsigned)i * 2654435761u, (unsigned)i & 0xffff);
    return id;
}

}  // namespace

std::string downloader_answer(int rows) {
    std::string s =
        "{\"success\":true,\"pagination\":{\"page\":0,\"pages\":1,\"next\":-1,"
        "\"previous\":-1},\"value\":[";
    s.reserve(s.size() + (size_t)rows * 360);
    for (int i = 0; i < rows; i++) {
        std::string id = row_id('d', i), name = release_name(i);
        char row[768];
        snprintf(row, sizeof row,
                 "%s{\"id\":\"%s\",\"name\":\"%s\",\"url\":\"https://hoster.example.net/f/%s\","
                 "\"downloadUrl\":\"https://dl.example.net/dl/%s/%s\",\"host\":\"hoster\","
                 "\"size\":%lld,\"chunk\":16,\"expired\":false,\"created\":%d}",
                 i ? "," : "", id.c_str(), name.c_str(), id.c_str(), id.c_str(), name.c_str(),
                 1000000000LL + (long long)i * 7919, 1700000000 + i);
        s += row;
    }
    s += "]}";
    return s;
}

std::string seedbox_answer(int torrents) {
    std::string s = "{\"success\":true,\"value\":[";
    s.reserve(s.size() + (size_t)torrents * 900);
    for (int i = 0; i < torrents; i++) {
        std::string id = row_id('t', i), name = release_name(i);
        char row[1536];
        snprintf(row, sizeof row,
                 "%s{\"id\":\"%s\",\"name\":\"%s\",\"hashString\":\"%040x\",\"uploadRatio\":0.5,"
                 "\"serverId\":\"srv1\",\"wait\":false,\"peersConnected\":3,\"status\":%d,"
                 "\"totalSize\":%lld,\"files\":[{\"id\":\"%s-0\",\"name\":\"%s\",\"downloadUrl\":"
                 "\"https://dl.example.net/dl/%s/0\",\"size\":%lld,\"downloadPercent\":100},"
                 "{\"id\":\"%s-1\",\"name\":\"sample.mkv\",\"downloadUrl\":"
                 "\"https://dl.example.net/dl/%s/1\",\"size\":1048576,\"downloadPercent\":100}],"
                 "\"trackers\":[{\"announce\":\"udp://tracker.example.org:1337\"}],"
                 "\"created\":%d,\"downloadPercent\":100,\"downloadSpeed\":0,\"uploadSpeed\":0}",
                 i ? "," : "", id.c_str(), name.c_str(), (unsigned)i, i % 7 == 0 ? 4 : 100,
                 1000000000LL + (long long)i * 7919, id.c_str(), name.c_str(), id.c_str(),
                 1000000000LL + (long long)i * 7919 - 1048576, id.c_str(), id.c_str(),
                 1700000000 + i);
        s += row;
    }
    s += "]}";
    return s;
}

namespace {

int host_get(void* ctx, const char*, char** out_body, int64_t* http_code, char**) {
    const std::string* body = static_cast<const std::string*>(ctx);
    char* p = static_cast<char*>(malloc(body->size() + 1));
    if (p == nullptr) return -1;
    memcpy(p, body->c_str(), body->size() + 1);
    *out_body = p;
    *http_code = 200;
    return 0;
}

int host_post(void* ctx, const char* url, const char*, const char*, char** out_body,
              int64_t* http_code, char** out_err) {
    return host_get(ctx, url, out_body, http_code, out_err);
}

}  // namespace

halvex_io host_transport(const std::string* body) {
    return halvex_io{const_cast<std::string*>(body), host_get, host_post, nullptr};
}

void script_fake(int downloader_rows, int seedbox_torrents) {
    hvdl_fake_reset();
    hvdl_fake_set("GET", validate_url().c_str(), 200, validate_answer().c_str());
    if (downloader_rows > 0)
        hvdl_fake_set("GET", downloader_url().c_str(), 200,
                      downloader_answer(downloader_rows).c_str());
    if (seedbox_torrents > 0)
        hvdl_fake_set("GET", seedbox_url().c_str(), 200, seedbox_answer(seedbox_torrents).c_str());
}

}  // namespace bench
