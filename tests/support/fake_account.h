// fake_account.h: one scripted Debrid-Link account on the library's fake transport, shared by
// the allocation, hygiene and stress tests. The URL builders follow the request shapes the
// account operations send, so a route answers exactly the request it is meant for.
#ifndef FAKE_ACCOUNT_H
#define FAKE_ACCOUNT_H

#include <cstdlib>
#include <string>

#include "hvrch.h"

namespace fake_account {

inline std::string encode(const std::string& s) {
    char* e = halvex_percent_encode(s.c_str());
    std::string out = e != nullptr ? e : "";
    free(e);
    return out;
}

// A JSON string literal for `s` (test inputs hold no control characters).
inline std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

inline std::string settings(const std::string& key, const std::string& id = "acct-7") {
    return "{\"RuntimeType\":\"DEBRIDLINK\",\"APIKey\":" + quoted(key) +
           ",\"CustomName\":\"Halvex\",\"ID\":" + quoted(id) + "}";
}

inline std::string base() { return hvdl_base_url(); }
inline std::string with_key(const std::string& url, const std::string& key) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "apikey=" + encode(key);
}
inline std::string account_url(const std::string& key) {
    return with_key(base() + "/account/infos", key);
}
inline std::string downloader_url(const std::string& key) {
    return with_key(base() + "/downloader/list?page=0&perPage=50", key);
}
inline std::string seedbox_url(const std::string& key) {
    return with_key(base() + "/seedbox/list?page=-1&perPage=-1", key);
}
inline std::string torrent_url(const std::string& tid, const std::string& key) {
    return with_key(base() + "/seedbox/list?ids=" + encode(tid), key);
}
inline std::string add_url(const std::string& link, const std::string& key) {
    return with_key(base() + "/downloader/add?url=" + encode(link) + "&password=", key);
}
inline std::string upload_url(const std::string& key) {
    return with_key(base() + "/seedbox/add", key);
}
inline std::string remove_url(const std::string& path, const std::string& key) {
    return with_key(base() + "/" + path, key);
}

const char kAccountBody[] =
    "{\"success\":true,\"value\":{\"email\":\"ann@example.org\",\"username\":\"ann\","
    "\"premiumLeft\":86400}}";
const char kDownloaderBody[] =
    "{\"success\":true,\"value\":[{\"id\":\"d1\",\"name\":\"Show.S01E02.mkv\","
    "\"downloadUrl\":\"https://dl.example.org/d1\",\"size\":1000},"
    "{\"id\":\"d2\",\"downloadUrl\":\"https://dl.example.org/d2\",\"size\":20}]}";
const char kSeedboxBody[] =
    "{\"success\":true,\"value\":[{\"id\":\"t1\",\"name\":\"Pack\",\"totalSize\":300,"
    "\"status\":6},{\"id\":\"t2\"}]}";
const char kTorrentBody[] =
    "{\"success\":true,\"value\":[{\"id\":\"t1\",\"name\":\"Pack\",\"files\":["
    "{\"id\":\"f1\",\"name\":\"a.mkv\",\"downloadUrl\":\"https://dl.example.org/f1\","
    "\"size\":100},{\"id\":\"f2\",\"name\":\"b.mkv\",\"downloadUrl\":"
    "\"https://dl.example.org/f2\",\"size\":200}]}]}";
const char kAddedBody[] =
    "{\"success\":true,\"value\":{\"id\":\"h1\",\"name\":\"movie.mkv\",\"size\":1234,"
    "\"downloadUrl\":\"https://dl.example.org/h1\"}}";
const char kUnsupportedBody[] =
    "{\"success\":false,\"error\":\"unsupportedHoster\",\"error_description\":\"no\"}";
// The first bytes of a small single-file torrent: enough for the sniffer.
const char kTorrentFile[] =
    "d8:announce30:udp://tracker.example.org:13374:infod6:lengthi5e4:name5:a.txtee";

const char kMagnet[] = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=x";
const char kHosterLink[] = "https://hoster.example.org/file/42";
const char kTorrentLink[] = "https://files.example.org/pack.torrent";

inline std::string config(const std::string& link) { return "{\"Link\":" + quoted(link) + "}"; }

// Scripts every route of the account for `key`: the service answers each request successfully.
inline void script_account(const std::string& key) {
    hvdl_fake_set("GET", account_url(key).c_str(), 200, kAccountBody);
    hvdl_fake_set("GET", downloader_url(key).c_str(), 200, kDownloaderBody);
    hvdl_fake_set("GET", seedbox_url(key).c_str(), 200, kSeedboxBody);
    hvdl_fake_set("GET", torrent_url("t1", key).c_str(), 200, kTorrentBody);
    hvdl_fake_set("POST", add_url(kMagnet, key).c_str(), 200, kAddedBody);
    hvdl_fake_set("POST", add_url(kHosterLink, key).c_str(), 200, kAddedBody);
    hvdl_fake_set("POST", add_url(kTorrentLink, key).c_str(), 200, kUnsupportedBody);
    hvdl_fake_set("GET", kTorrentLink, 200, kTorrentFile);
    hvdl_fake_set("POST", upload_url(key).c_str(), 200, kAddedBody);
    hvdl_fake_set("GET", remove_url("seedbox/t1/remove", key).c_str(), 200, "{\"success\":true}");
}

}  // namespace fake_account

#endif  // FAKE_ACCOUNT_H
