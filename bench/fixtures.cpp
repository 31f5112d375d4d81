#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hvdl_internal.h"

namespace bench {

// A macro, so that adjacent string literals join it into the settings and the URLs, which keeps
// the key alike in both.
#define BENCH_KEY "BENCHKEY0123456789abcdefghijklmn"

const char kSettings[] =
    "{\"RuntimeType\":\"DEBRIDLINK\",\"APIKey\":\"" BENCH_KEY "\",\"ID\":\"bench-account\"}";

const char kSettingsPaging[] = "{\"RuntimeType\":\"DEBRIDLINK\",\"APIKey\":\"" BENCH_KEY
                               "\",\"ID\":\"bench-account\",\"Paging\":true}";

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
    // Row 25 gives S02E02 and GRP0025. The three numbers together repeat after 30,000 rows, so in
    // a larger listing it is the id that tells rows apart.
    snprintf(name, sizeof name, "Some.Show.Name.S%02dE%02d.1080p.WEB-DL.DDP5.1.H.264-GRP%04d.mkv",
             1 + i % 12, 1 + i % 24, i % 10000);
    return name;
}

std::string row_id(char prefix, int i) {
    char id[32];
    // The multiplier is odd, so the product modulo 2^32 is different for each index: row 1 with
    // prefix 'd' becomes d9e3779b10001.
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
        // The comma goes in front of each row but the first, so 0 rows still leave a valid empty
        // array.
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

namespace {

// One torrent as the seedbox list gives it, with its files: a release and its sample when it
// has two, the episodes of a whole series for a pack.
std::string torrent_record(int i, int files) {
    std::string id = row_id('t', i), name = release_name(i), list;
    long long total = 0;
    for (int j = 0; j < files; j++) {
        // Exactly two files mean a release and its sample; with another count, file j takes the
        // name and size of release i + j.
        std::string file = files == 2 && j == 1 ? "sample.mkv" : release_name(i + j);
        long long size = files == 2 && j == 1 ? 1048576 : 1000000000LL + (long long)(i + j) * 7919;
        total += size;
        char row[512];
        snprintf(row, sizeof row,
                 "%s{\"id\":\"%s-%d\",\"name\":\"%s\",\"downloadUrl\":"
                 "\"https://dl.example.net/dl/%s/%d\",\"size\":%lld,\"downloadPercent\":100}",
                 j ? "," : "", id.c_str(), j, file.c_str(), id.c_str(), j, size);
        list += row;
    }
    char head[512], tail[256];
    // The head is written after the files because it carries their total: torrent 7 with two files
    // has 1000055433 + 1048576 = 1001104009 bytes.
    snprintf(head, sizeof head,
             "{\"id\":\"%s\",\"name\":\"%s\",\"hashString\":\"%040x\",\"uploadRatio\":0.5,"
             "\"serverId\":\"srv1\",\"wait\":false,\"peersConnected\":3,\"status\":%d,"
             "\"totalSize\":%lld,\"files\":[",
             id.c_str(), name.c_str(), (unsigned)i, i % 7 == 0 ? 4 : 100, total);
    snprintf(tail, sizeof tail,
             "],\"trackers\":[{\"announce\":\"udp://tracker.example.org:1337\"}],"
             "\"created\":%d,\"downloadPercent\":100,\"downloadSpeed\":0,\"uploadSpeed\":0}",
             1700000000 + i);
    return head + list + tail;
}

// The torrent whose files the benchmarks list.
const int kTorrentIndex = 7;

}  // namespace

// For index 7 this is "st538453d70007", an 's' before the id that torrent_url() asks for and
// torrent_answer() carries; all three must keep using the same index.
std::string torrent_folder() { return "s" + row_id('t', kTorrentIndex); }

std::string torrent_url() {
    return HVDL_BASE_URL "/seedbox/list?ids=" + row_id('t', kTorrentIndex) + "&apikey=" BENCH_KEY;
}

std::string seedbox_answer(int torrents) {
    std::string s = "{\"success\":true,\"value\":[";
    s.reserve(s.size() + (size_t)torrents * 900);
    for (int i = 0; i < torrents; i++) {
        if (i > 0) s += ',';
        s += torrent_record(i, 2);
    }
    return s + "]}";
}

std::string torrent_answer(int files) {
    return "{\"success\":true,\"value\":[" + torrent_record(kTorrentIndex, files) + "]}";
}

namespace {

int host_get(void* ctx, const char*, char** out_body, int64_t* http_code, char**) {
    const std::string* body = static_cast<const std::string*>(ctx);
    // The URL is ignored, so one transport serves one answer. The extra byte holds the terminating
    // NUL; when malloc fails the outputs stay untouched.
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
    // The cast only drops const for the context pointer, which host_get reads through a const
    // pointer again. The string is not copied here, so it must outlive the record.
    return halvex_io{const_cast<std::string*>(body), host_get, host_post, nullptr};
}

const std::vector<Shape>& real_shapes() {
    // Registered benchmarks keep pointers to these entries, and an entry's position gives its
    // figure number, 1 to 4.
    static const std::vector<Shape> shapes = {
        {"validate", "validate", "", validate_answer()},
        {"page", "downloader page, 50 links", "downloader", downloader_answer(50)},
        {"seedbox", "seedbox, 2,000 torrents", "seedbox", seedbox_answer(2000)},
        {"torrent", "torrent of 500 files", torrent_folder(), torrent_answer(500)},
    };
    return shapes;
}

int call(const hvrch_handler* h, const Shape& shape, const halvex_io* io, char* out, int cap) {
    // The root listing has an empty folder too, so it cannot be made through this function.
    if (shape.folder.empty()) return h->validate(io, kSettings, out, cap);
    return h->list(io, kSettings, shape.folder.c_str(), out, cap);
}

const std::vector<Goal>& goals() {
    static const std::vector<Goal> list = [] {
        const std::vector<Shape>& real = real_shapes();
        const Shape rows10k = {"dl10000", "downloader, 10,000 rows", "downloader",
                               downloader_answer(10000)};
        const Shape rows64k = {"dl65536", "downloader, 65,536 rows", "downloader",
                               downloader_answer(65536)};
        const Shape files5k = {"torrent5000", "torrent of 5,000 files", torrent_folder(),
                               torrent_answer(5000)};
        return std::vector<Goal>{
            {real[0], false, 1.3},  {real[1], false, 1.1}, {real[1], true, 1.1},
            {rows10k, false, 1.2},  {rows10k, true, 1.2},  {rows64k, false, 1.25},
            {rows64k, true, 1.25},  {real[3], false, 1.2}, {files5k, false, 1.2},
        };
    }();
    return list;
}

int call(const hvrch_handler* h, const Goal& goal, const halvex_io* io, char* out, int cap) {
    const char* settings = goal.paging ? kSettingsPaging : kSettings;
    if (goal.shape.folder.empty()) return h->validate(io, settings, out, cap);
    return h->list(io, settings, goal.shape.folder.c_str(), out, cap);
}

void script_fake(int downloader_rows, int seedbox_torrents, int torrent_files) {
    hvdl_fake_reset();
    hvdl_fake_set("GET", validate_url().c_str(), 200, validate_answer().c_str());
    if (downloader_rows > 0)
        hvdl_fake_set("GET", downloader_url().c_str(), 200,
                      downloader_answer(downloader_rows).c_str());
    if (seedbox_torrents > 0)
        hvdl_fake_set("GET", seedbox_url().c_str(), 200, seedbox_answer(seedbox_torrents).c_str());
    if (torrent_files > 0)
        hvdl_fake_set("GET", torrent_url().c_str(), 200, torrent_answer(torrent_files).c_str());
}

}  // namespace bench
