// All four operations, through the handler record or the flat exports, on the fake transport
// with fuzzed service answers, settings, folders, entries and configurations.
//
// Input: fields separated by the byte 0x1E. Field 0 holds control bytes (operation, buffer
// size, writes, road); field 1 the settings; field 2 the folder, entry or configuration; each
// further field answers one request in turn: its first byte picks the status (or a transport
// failure), the rest is the body.
#include <strings.h>

#include "fuzz_support.h"

namespace {

constexpr size_t kFields = 8;
std::string g_fields[kFields];
size_t g_nfields;
size_t g_next;  // the field that answers the next request
int g_requests;
std::string g_last_url;

// Scripts the fake with the next fuzzed answer for exactly this request, then lets it answer.
void script_next(const char* method, const char* url) {
    g_requests++;
    g_last_url = url;
    if (g_next >= g_nfields) {
        hvdl_fake_fail(method, url, "no more answers");
        return;
    }
    const std::string& f = g_fields[g_next++];
    const int statuses[] = {200, 200, 200, 201, 401, 403, 404, 429, 500, 503, 302, 0};
    unsigned pick = f.empty() ? 0 : static_cast<unsigned char>(f[0]);
    std::string body = f.empty() ? "" : f.substr(1);
    if (pick % 13 == 12)
        hvdl_fake_fail(method, url, body.c_str());
    else
        hvdl_fake_set(method, url, statuses[pick % 13], body.c_str());
}

int fuzz_get(void*, const char* url, char** out_body, int64_t* code, char** out_err) {
    // Besides the service, only the user's own web link is ever fetched.
    FUZZ_CHECK(strncmp(url, HVDL_BASE_URL "/", sizeof HVDL_BASE_URL) == 0 ||
               strncasecmp(url, "https://", 8) == 0 || strncasecmp(url, "http://", 7) == 0);
    script_next("GET", url);
    return hvdl_io_fake()->http_get(nullptr, url, out_body, code, out_err);
}

int fuzz_post(void*, const char* url, const char* body, const char* type, char** out_body,
              int64_t* code, char** out_err) {
    FUZZ_CHECK(body != nullptr && type != nullptr);
    script_next("POST", url);
    return hvdl_io_fake()->http_post(nullptr, url, body, type, out_body, code, out_err);
}

const halvex_io kIo = {nullptr, fuzz_get, fuzz_post, nullptr};

// Whether the settings ask for paging, as the library reads them.
bool paging_asked(const std::string& settings) {
    hvdl_cfg c = {};
    char msg[HVDL_MSG_SIZE];
    bool on = hvdl_cfg_parse(Op(msg, sizeof msg), settings.c_str(), &c) == HVRCH_OK && c.paging;
    hvdl_cfg_free(&c);
    return on;
}

std::string settings_key(const char* settings) {
    hvdl_cfg c = {};
    char msg[HVDL_MSG_SIZE];
    std::string key;
    if (hvdl_cfg_parse(Op(msg, sizeof msg), settings, &c) == HVRCH_OK) key = c.apikey;
    hvdl_cfg_free(&c);
    return key;
}

int run(unsigned op, bool flat, const char* settings, const char* arg, char* out, int cap) {
    const hvrch_handler* h = hvrch_get();
    switch (op % 4) {
        case 0:
            return flat ? hvdl_validate(settings, out, cap) : h->validate(&kIo, settings, out, cap);
        case 1:
            return flat ? hvdl_list(settings, arg, out, cap)
                        : h->list(&kIo, settings, arg, out, cap);
        case 2:
            return flat ? hvdl_stream_url(settings, arg, out, cap)
                        : h->stream_url(&kIo, settings, arg, out, cap);
        default:
            return flat ? hvdl_download(settings, arg, out, cap)
                        : h->download(&kIo, settings, arg, out, cap);
    }
}

std::string encoded(const std::string& s) {
    char* e = halvex_percent_encode(s.c_str());
    std::string out = e != nullptr ? e : "";
    free(e);
    return out;
}

// `s` with every byte "%" and two hexadecimal digits.
std::string every_byte_encoded(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        char esc[4];
        snprintf(esc, sizeof esc, "%%%02X", c);
        out += esc;
    }
    return out;
}

// `s` with its ASCII letters in small letters: a key spelt in any case reads alike.
std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Checks the outcome against the buffer and slot contract, and that a failure hides the key in
// every spelling: as it is, percent-encoded as the request carries it or byte by byte, in any
// letter case.
void check(int rc, const char* out, int cap, const std::string& key) {
    FUZZ_CHECK(rc <= HVRCH_OK && rc >= HVRCH_E_BUFFER);
    std::string result = hvdl_result_json(), error = hvdl_last_error();
    if (out != nullptr) FUZZ_CHECK(memchr(out, '\0', cap) != nullptr);
    if (rc == HVRCH_OK) {
        FUZZ_CHECK(error.empty() && is_json(result.c_str()));
        if (out != nullptr) FUZZ_CHECK(result == out);
        return;
    }
    if (rc == HVRCH_E_BUFFER && !result.empty()) {
        FUZZ_CHECK(is_json(result.c_str()));
        return;
    }
    FUZZ_CHECK(result.empty());
    if (key.size() >= 4 && key.find('*') == std::string::npos) {
        const std::string seen = folded(error);
        for (const std::string& spelling : {key, encoded(key), every_byte_encoded(key)})
            FUZZ_CHECK(seen.find(folded(spelling)) == std::string::npos);
    }
    if (out == nullptr || out[0] == '\0') return;
    yyjson_doc* d = yyjson_read(out, strlen(out), YYJSON_READ_ALLOW_INVALID_UNICODE);
    yyjson_val* e = yyjson_obj_get(yyjson_doc_get_root(d), "error");
    FUZZ_CHECK(yyjson_is_str(e) && error == yyjson_get_str(e));
    yyjson_doc_free(d);
}

// The request a folder's path asks for was sent as `url`, or, when `url` would pass the
// transport's 8 KiB bound (a long key beside a long identifier), nothing was sent and the
// operation said so.
void check_sent_or_too_long(const std::string& url) {
    if (url.size() > 8192)
        FUZZ_CHECK(g_last_url.empty() &&
                   strcmp(hvdl_last_error(), "request URL longer than 8 KiB") == 0);
    else
        FUZZ_CHECK(g_last_url == url);
}

// Every torrent folder of a seedbox listing carries the path that opens that torrent: "s" and
// its identifier whole, never the store's own folder; handed back to `list`, it asks the
// service for exactly that torrent.
void check_torrent_paths(bool flat, const std::string& settings, const std::string& key) {
    yyjson_doc* d = yyjson_read(hvdl_result_json(), strlen(hvdl_result_json()), 0);
    FUZZ_CHECK(d != nullptr);
    std::string paths[4], ids[4];
    size_t n = 0, i, count;
    yyjson_val* item;
    yyjson_arr_foreach(yyjson_doc_get_root(d), i, count, item) {
        const char* path = yyjson_get_str(yyjson_obj_get(item, "path"));
        const char* id = yyjson_get_str(yyjson_obj_get(item, "id"));
        const char* locator = yyjson_get_str(yyjson_obj_get(item, "locator"));
        FUZZ_CHECK(yyjson_is_true(yyjson_obj_get(item, "folder")));
        FUZZ_CHECK(path != nullptr && id != nullptr && locator != nullptr);
        FUZZ_CHECK(std::string(path) == std::string("s") + id && strcmp(locator, path) == 0);
        FUZZ_CHECK(strcmp(path, "seedbox") != 0);
        if (n < 4) paths[n] = path, ids[n++] = id;
    }
    yyjson_doc_free(d);
    for (size_t k = 0; k < n; k++) {
        g_next = g_nfields;
        g_last_url.clear();
        char out[64];
        if (flat)
            hvdl_list(settings.c_str(), paths[k].c_str(), out, sizeof out);
        else
            hvrch_get()->list(&kIo, settings.c_str(), paths[k].c_str(), out, sizeof out);
        const std::string url = std::string(HVDL_BASE_URL) + "/seedbox/list?ids=" +
                                encoded(ids[k]) + "&apikey=" + encoded(key);
        check_sent_or_too_long(url);
    }
}

// The page folder a downloader listing ends with, if any: only the last item may open another
// page, only for a host that asked for paging, and always as "downloader/page/N" with the item
// fields in their fixed order. Handed back to `list`, it asks the service for exactly page N.
void check_next_page(bool flat, const std::string& settings, const std::string& key) {
    const std::string result = hvdl_result_json();
    yyjson_doc* d = yyjson_read(result.c_str(), result.size(), 0);
    FUZZ_CHECK(d != nullptr);
    yyjson_val* root = yyjson_doc_get_root(d);
    size_t i, count;
    yyjson_val* item;
    std::string page;
    yyjson_arr_foreach(root, i, count, item) {
        if (!yyjson_is_true(yyjson_obj_get(item, "folder"))) continue;
        FUZZ_CHECK(i + 1 == count);
        const char* path = yyjson_get_str(yyjson_obj_get(item, "path"));
        FUZZ_CHECK(path != nullptr && strncmp(path, "downloader/page/", 16) == 0);
        page = path + 16;
    }
    yyjson_doc_free(d);
    if (page.empty()) return;
    FUZZ_CHECK(paging_asked(settings));
    FUZZ_CHECK(page[0] >= '1' && page[0] <= '9' && page.size() <= 10 &&
               page.find_first_not_of("0123456789") == std::string::npos);
    const std::string tail = R"(","path":"downloader/page/)" + page +
                             R"(","folder":true,"size":-1,"id":"","locator":"downloader/page/)" +
                             page + "\"}]";
    const std::string head = R"({"name":"More links (page )";
    const size_t at = result.rfind(head);
    FUZZ_CHECK(at != std::string::npos && result.size() >= tail.size() &&
               result.compare(result.size() - tail.size(), tail.size(), tail) == 0);
    const std::string shown = std::to_string(std::stoll(page) + 1);
    const std::string label =
        result.substr(at + head.size(), result.size() - tail.size() - at - head.size());
    FUZZ_CHECK(label == shown + ")" ||
               (label.compare(0, shown.size() + 4, shown + " of ") == 0 && label.back() == ')'));
    g_next = g_nfields;
    g_last_url.clear();
    char out[64];
    const std::string folder = "downloader/page/" + page;
    if (flat)
        hvdl_list(settings.c_str(), folder.c_str(), out, sizeof out);
    else
        hvrch_get()->list(&kIo, settings.c_str(), folder.c_str(), out, sizeof out);
    check_sent_or_too_long(std::string(HVDL_BASE_URL) + "/downloader/list?page=" + page +
                           "&perPage=50&apikey=" + encoded(key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_nfields = split_fields(data, size, g_fields, kFields);
    std::string control = g_fields[0] + std::string(4, '\0');
    unsigned op = static_cast<unsigned char>(control[0]);
    int cap = static_cast<unsigned char>(control[1]) * 8;
    bool writes = control[2] & 1, flat = control[3] & 1;
    const std::string settings = g_nfields > 1 ? g_fields[1] : "";
    const std::string arg = g_nfields > 2 ? g_fields[2] : "";
    g_next = 3;
    g_requests = 0;
    hvdl_fake_reset();
    hvdl_allow_writes(writes);
    if (flat) hvdl_set_io(&kIo);
    std::string out(cap > 0 ? cap : 1, '\x7f');
    char* buf = cap > 0 ? &out[0] : nullptr;
    int rc = run(op, flat, settings.c_str(), arg.c_str(), buf, cap);
    const std::string key = settings_key(settings.c_str());
    check(rc, buf, cap, key);
    FUZZ_CHECK(g_requests <= 3);
    if (op % 4 == 1 && hvdl_result_json()[0] != '\0' && (arg == "seedbox" || arg == "/seedbox"))
        check_torrent_paths(flat, settings, key);
    else if (op % 4 == 1 && hvdl_result_json()[0] != '\0' && g_requests == 1 &&
             g_last_url.find("/downloader/list?") != std::string::npos)
        check_next_page(flat, settings, key);
    hvdl_set_io(nullptr);
    return 0;
}
