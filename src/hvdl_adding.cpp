// hvdl_adding: the download configuration and the add operation, with its torrent fallback.
#include <stdlib.h>
#include <string.h>

#include "hvdl_adding.h"
#include "hvdl_http.h"
#include "hvdl_session.h"
#include "hvdl_text.h"
#include "hvdl_torrent.h"
#include "hvdl_wire.h"

namespace {

// What an add request hands back for the result JSON; every text is owned.
struct hvdl_added {
    char* json;
    char* url;
    char* name;
    long long size;
};

}  // namespace

// ---- Adding downloads ------------------------------------------------------------------------

int hvdl_dlcfg_parse(const char* config_json, hvdl_dlcfg* c, char* msg, size_t mn) {
    *c = hvdl_dlcfg{};
    yyjson_doc* doc = NULL;
    if (config_json != NULL) {
        int rc = hvdl_json_read(config_json, strlen(config_json), 0, NULL, &doc, msg, mn);
        if (rc != HVRCH_OK) return rc;
    }
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_obj(root))
        return hvdl_fail(msg, mn, HVRCH_E_CONFIG, "config is not a JSON object");
    yyjson_val* link = yyjson_obj_get(root, "Link");
    if (!hvdl_str_present(link)) return hvdl_fail(msg, mn, HVRCH_E_CONFIG, "config has no Link");
    // A link that could not be copied is no missing link.
    if (hvdl_str_copy(link, &c->link) != 0) return hvdl_nomem(msg, mn);
    if (strlen(c->link) > HVDL_MAX_LINK) {
        hvdl_dlcfg_free(c);
        return hvdl_fail(msg, mn, HVRCH_E_CONFIG, "Link longer than 3 KiB");
    }
    return HVRCH_OK;
}

void hvdl_dlcfg_free(hvdl_dlcfg* c) {
    free(c->link);
    *c = hvdl_dlcfg{};
}

// Sends the downloader's add request for `link`; HVRCH_OK leaves the answer, whatever its
// status, in `r`.
static int post_add(hvdl_sess* s, const char* link, hvdl_resp* r, char* msg, size_t mn) {
    hvdl_buf url = {};
    auto free_url = scope_exit([&] { hvdl_buf_free(&url); });
    if (hvdl_url_start(&url, s, "/downloader/add") != 0 || hvdl_buf_query(&url, "url", link) != 0 ||
        hvdl_buf_query(&url, "password", "") != 0 || hvdl_add_key(&url, s) != 0)
        return hvdl_nomem(msg, mn);
    int sent = hvdl_http_post(s->io, url.p, "application/x-www-form-urlencoded", "", r, msg, mn);
    return sent != 0 ? hvdl_http_failure(sent) : HVRCH_OK;
}

// Reads a 2xx add answer into `a` and releases the response.
static int read_added(hvdl_resp* r, hvdl_added* a, char* msg, size_t mn) {
    int rc = hvdl_parse_added(r->body, r->len, &a->json, &a->url, &a->name, &a->size, msg, mn);
    hvdl_resp_free(r);
    return rc;
}

// Adds `link` by the add request alone: a refusal is the answer.
static int add_directly(hvdl_sess* s, const char* link, hvdl_added* a, char* msg, size_t mn) {
    hvdl_resp r = {};
    int rc = post_add(s, link, &r, msg, mn);
    if (rc != HVRCH_OK) return rc;
    rc = hvdl_check_status(&r, "downloader/add", msg, mn);
    if (rc != HVRCH_OK) return rc;
    return read_added(&r, a, msg, mn);
}

// A refusal of the key or of the account's quota holds for the seedbox too; any other refusal
// may mean the link points at a torrent file rather than at a hoster.
static bool refusal_is_final(int rc) {
    return rc == HVRCH_E_AUTH || rc == HVRCH_E_RATE || rc == HVRCH_E_REFUSED_WRITE ||
           rc == HVRCH_E_BUFFER;
}

static int multipart_torrent(hvdl_buf* b, const hvdl_resp* torrent) {
    if (hvdl_buf_adds(
            b,
            "--hvdltorrent\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"upload.torrent\"\r\n"
            "Content-Type: application/x-bittorrent\r\n"
            "\r\n") != 0 ||
        hvdl_buf_add(b, torrent->body, torrent->len) != 0)
        return -1;
    return hvdl_buf_adds(b, "\r\n--hvdltorrent--\r\n");
}

// Decides whether a fetched body may go to the seedbox. Hosts answer torrent files with odd
// statuses, so only the bytes decide. Bodies arrive as text, cut at their first NUL byte, and the
// binary piece hashes of almost every real torrent hold one: a body that looks like a torrent but
// is no whole bencoded value is such a cut file, which the service would refuse or store broken.
static int check_fetched_torrent(const hvdl_resp* fetched, char* msg, size_t mn) {
    const unsigned char* bytes = (const unsigned char*)fetched->body;
    if (fetched->len == 0 || !hvdl_sniff_torrent(bytes, fetched->len))
        return hvdl_fail(msg, mn, HVRCH_E_PROTOCOL,
                         "Link is not a magnet, a redirect-to-magnet or a torrent file");
    if (!hvdl_bencode_complete(bytes, fetched->len))
        return hvdl_fail(
            msg, mn, HVRCH_E_PROTOCOL,
            "the torrent file behind this link arrived incomplete: it holds binary data "
            "that the transport cannot carry whole; add the torrent's magnet link instead");
    return HVRCH_OK;
}

// Fetches the link itself and, when it serves a torrent file, uploads that to the seedbox.
static int add_torrent_behind(hvdl_sess* s, const char* link, hvdl_added* a, char* msg, size_t mn) {
    hvdl_buf url = {};
    hvdl_buf body = {};
    auto free_bufs = scope_exit([&] {
        hvdl_buf_free(&url);
        hvdl_buf_free(&body);
    });
    {
        hvdl_resp fetched = {};
        // The link is the user's own: it goes out as configured and without the key.
        int sent = hvdl_http(s->io, link, &fetched, msg, mn);
        if (sent != 0) return hvdl_http_failure(sent);
        auto free_fetched = scope_exit([&] { hvdl_resp_free(&fetched); });
        int checked = check_fetched_torrent(&fetched, msg, mn);
        if (checked != HVRCH_OK) return checked;
        if (hvdl_url_start(&url, s, "/seedbox/add") != 0 || hvdl_add_key(&url, s) != 0 ||
            multipart_torrent(&body, &fetched) != 0)
            return hvdl_nomem(msg, mn);
    }
    hvdl_resp r = {};
    int sent = hvdl_http_post(s->io, url.p, "multipart/form-data; boundary=hvdltorrent", body.p, &r,
                              msg, mn);
    if (sent != 0) return hvdl_http_failure(sent);
    int rc = hvdl_check_status(&r, "seedbox/add", msg, mn);
    if (rc != HVRCH_OK) return rc;
    return read_added(&r, a, msg, mn);
}

// The length of the host in the authority that starts at `auth` and runs for `n` bytes: past
// any user information, before any port.
static size_t host_len(const char* auth, size_t n) {
    const char* end = auth + n;
    const char* host = auth;
    for (const char* p = auth; p < end; p++)
        if (*p == '@') host = p + 1;
    if (host < end && *host == '[') {
        const char* close = (const char*)memchr(host, ']', (size_t)(end - host));
        return close != NULL ? (size_t)(close - host - 1) : 0;
    }
    size_t k = 0;
    while (host + k < end && host[k] != ':') k++;
    return k;
}

// True when `link` is an http: or https: URL with a host, the only links fetched on the user's
// behalf. Any other text handed to the host's transport could have it read a local file
// (file:), speak another protocol (gopher:) or guess what a bare path or a few words mean.
// Blanks and control bytes make no URL either: transports and parsers read them differently.
static bool is_web_link(const char* link) {
    for (const unsigned char* p = (const unsigned char*)link; *p != '\0'; p++)
        if (*p <= 0x20 || *p == 0x7F) return false;
    size_t scheme = ci_prefix(link, "https://") ? 8 : ci_prefix(link, "http://") ? 7 : 0;
    if (scheme == 0) return false;
    const char* auth = link + scheme;
    // Browsers end a web URL's authority at a backslash too.
    return host_len(auth, strcspn(auth, "/?#\\")) > 0;
}

static int add_link(hvdl_sess* s, const char* link, hvdl_added* a, char* msg, size_t mn) {
    if (!is_web_link(link)) return add_directly(s, link, a, msg, mn);
    hvdl_resp r = {};
    auto free_resp = scope_exit([&] { hvdl_resp_free(&r); });
    int rc = post_add(s, link, &r, msg, mn);
    if (rc != HVRCH_OK) return rc;
    rc = hvdl_map_status(r.code);
    if (rc == HVRCH_OK) {
        rc = hvdl_parse_added(r.body, r.len, &a->json, &a->url, &a->name, &a->size, msg, mn);
        // Memory that ran out while the answer was read says nothing about the link, so it is
        // reported as it is rather than followed by a fetch.
        if (rc == HVRCH_OK || rc == HVDL_E_NOMEM) return rc;
    }
    if (refusal_is_final(rc)) {
        int said = hvdl_http_msg(r.code, r.body, r.len, "downloader/add", msg, mn);
        if (said != HVRCH_OK) rc = said;
        return rc;
    }
    // The refused answer goes before the fetch, so that no more than two responses are alive.
    hvdl_resp_free(&r);
    return add_torrent_behind(s, link, a, msg, mn);
}

static int write_download(hvdl_buf* out, const hvdl_added* a) {
    if (hvdl_buf_adds(out, "{\"InstantURL\":") != 0 ||
        hvdl_buf_json_str(out, hvdl_or_empty(a->url)) != 0 ||
        hvdl_buf_adds(out, ",\"InstantName\":") != 0 ||
        hvdl_buf_json_str(out, hvdl_or_empty(a->name)) != 0)
        return -1;
    if (a->size >= 0 && hvdl_buf_addf(out, ",\"InstantSize\":%lld", a->size) != 0) return -1;
    if (hvdl_buf_adds(out, ",\"Payload\":") != 0 || hvdl_buf_adds(out, a->json) != 0) return -1;
    return hvdl_buf_adds(out, "}");
}

int hvdl_do_download(hvdl_sess* s, const char* config_json, int writes_allowed, hvdl_buf* out,
                     char* msg, size_t mn) {
    if (!writes_allowed)
        return hvdl_fail(msg, mn, HVRCH_E_REFUSED_WRITE,
                         "download() adds items to the account; call hvdl_allow_writes(1) first");
    hvdl_dlcfg c = {};
    int rc = hvdl_dlcfg_parse(config_json, &c, msg, mn);
    if (rc != HVRCH_OK) return rc;
    auto free_cfg = scope_exit([&] { hvdl_dlcfg_free(&c); });
    hvdl_added a = {NULL, NULL, NULL, -1};
    auto free_added = scope_exit([&] {
        free(a.json);
        free(a.url);
        free(a.name);
    });
    rc = hvdl_link_is_magnet(c.link) ? add_directly(s, c.link, &a, msg, mn)
                                     : add_link(s, c.link, &a, msg, mn);
    if (rc != HVRCH_OK) return rc;
    if (write_download(out, &a) != 0) return hvdl_nomem(msg, mn);
    return HVRCH_OK;
}
