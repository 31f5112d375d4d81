// hvdl_adding: the download configuration and the add operation, with its torrent fallback.
#include <stdlib.h>
#include <string.h>

#include "hvdl_adding.h"
#include "hvdl_routes.h"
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

int hvdl_dlcfg_parse(hvdl_op* op, const char* config_json, hvdl_dlcfg* c) {
    *c = hvdl_dlcfg{};
    yyjson_doc* doc = NULL;
    if (config_json != NULL) {
        int rc = hvdl_json_read(op, config_json, strlen(config_json), 0, NULL, &doc);
        if (rc != HVRCH_OK) return rc;
    }
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_obj(root)) return hvdl_fail(op, HVRCH_E_CONFIG, "config is not a JSON object");
    yyjson_val* link = yyjson_obj_get(root, "Link");
    if (!hvdl_str_present(link)) return hvdl_fail(op, HVRCH_E_CONFIG, "config has no Link");
    // A link that could not be copied is no missing link.
    if (!hvdl_str_copy(link, &c->link)) return hvdl_nomem(op);
    if (strlen(c->link) > HVDL_MAX_LINK) {
        hvdl_dlcfg_free(c);
        return hvdl_fail(op, HVRCH_E_CONFIG, "Link longer than 3 KiB");
    }
    return HVRCH_OK;
}

void hvdl_dlcfg_free(hvdl_dlcfg* c) {
    free(c->link);
    *c = hvdl_dlcfg{};
}

// Reads a 2xx add answer into `a` and releases the response.
static int read_added(hvdl_op* op, hvdl_resp* r, hvdl_added* a) {
    int rc = hvdl_parse_added(op, r->body, r->len, &a->json, &a->url, &a->name, &a->size);
    hvdl_resp_free(r);
    return rc;
}

// Adds `link` by the add request alone: a refusal is the answer.
static int add_directly(hvdl_op* op, const char* link, hvdl_added* a) {
    hvdl_resp r = {};
    int rc = hvdl_request(op, HVDL_ROUTE_DOWNLOADER_ADD, link, NULL, &r);
    if (rc != HVRCH_OK) return rc;
    return read_added(op, &r, a);
}

// A refusal of the key or of the account's quota holds for the seedbox too; any other refusal
// may mean the link points at a torrent file rather than at a hoster.
static bool refusal_is_final(int rc) {
    return rc == HVRCH_E_AUTH || rc == HVRCH_E_RATE || rc == HVRCH_E_REFUSED_WRITE ||
           rc == HVRCH_E_BUFFER;
}

static const char s_multipart_type[] = "multipart/form-data; boundary=hvdltorrent";

static void multipart_torrent(hvdl_buf* b, const hvdl_resp* torrent) {
    hvdl_buf_adds(b,
                  "--hvdltorrent\r\n"
                  "Content-Disposition: form-data; name=\"file\"; filename=\"upload.torrent\"\r\n"
                  "Content-Type: application/x-bittorrent\r\n"
                  "\r\n");
    hvdl_buf_add(b, torrent->body, torrent->len);
    hvdl_buf_adds(b, "\r\n--hvdltorrent--\r\n");
}

// Decides whether a fetched body may go to the seedbox. Hosts answer torrent files with odd
// statuses, so only the bytes decide. Bodies arrive as text, cut at their first NUL byte, and the
// binary piece hashes of almost every real torrent hold one: a body that looks like a torrent but
// is no whole bencoded value is such a cut file, which the service would refuse or store broken.
static int check_fetched_torrent(hvdl_op* op, const hvdl_resp* fetched) {
    const unsigned char* bytes = (const unsigned char*)fetched->body;
    if (fetched->len == 0 || !hvdl_sniff_torrent(bytes, fetched->len))
        return hvdl_fail(op, HVRCH_E_PROTOCOL,
                         "Link is not a magnet, a redirect-to-magnet or a torrent file");
    if (!hvdl_bencode_complete(bytes, fetched->len))
        return hvdl_fail(
            op, HVRCH_E_PROTOCOL,
            "the torrent file behind this link arrived incomplete: it holds binary data "
            "that the transport cannot carry whole; add the torrent's magnet link instead");
    return HVRCH_OK;
}

// Fetches the link itself and, when it serves a torrent file, uploads that to the seedbox.
static int add_torrent_behind(hvdl_op* op, const char* link, hvdl_added* a) {
    hvdl_buf body = {};
    auto free_body = scope_exit([&] { hvdl_buf_free(&body); });
    {
        hvdl_resp fetched = {};
        // The link is the user's own: it goes out as configured and without the key.
        int rc = hvdl_http(op, op->sess->io, link, &fetched);
        if (rc != HVRCH_OK) return rc;
        auto free_fetched = scope_exit([&] { hvdl_resp_free(&fetched); });
        rc = check_fetched_torrent(op, &fetched);
        if (rc != HVRCH_OK) return rc;
        multipart_torrent(&body, &fetched);
        rc = hvdl_buf_done(op, &body);
        if (rc != HVRCH_OK) return rc;
    }
    const hvdl_form form = {s_multipart_type, body.p};
    hvdl_resp r = {};
    int rc = hvdl_request(op, HVDL_ROUTE_SEEDBOX_ADD, NULL, &form, &r);
    if (rc != HVRCH_OK) return rc;
    return read_added(op, &r, a);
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

static int add_link(hvdl_op* op, const char* link, hvdl_added* a) {
    if (!is_web_link(link)) return add_directly(op, link, a);
    hvdl_resp r = {};
    auto free_resp = scope_exit([&] { hvdl_resp_free(&r); });
    int rc = hvdl_send(op, HVDL_ROUTE_DOWNLOADER_ADD, link, NULL, &r);
    if (rc != HVRCH_OK) return rc;
    rc = hvdl_map_status(r.code);
    if (rc == HVRCH_OK) {
        rc = hvdl_parse_added(op, r.body, r.len, &a->json, &a->url, &a->name, &a->size);
        // Memory that ran out while the answer was read says nothing about the link, so it is
        // reported as it is rather than followed by a fetch.
        if (rc == HVRCH_OK || rc == HVDL_E_NOMEM) return rc;
    }
    if (refusal_is_final(rc)) {
        int said =
            hvdl_http_msg(op, r.code, r.body, r.len, hvdl_routes[HVDL_ROUTE_DOWNLOADER_ADD].label);
        if (said != HVRCH_OK) rc = said;
        return rc;
    }
    // The refused answer goes before the fetch, so that no more than two responses are alive.
    hvdl_resp_free(&r);
    return add_torrent_behind(op, link, a);
}

static void write_download(hvdl_buf* out, const hvdl_added* a) {
    hvdl_buf_adds(out, "{\"InstantURL\":");
    hvdl_buf_json_str(out, hvdl_or_empty(a->url));
    hvdl_buf_adds(out, ",\"InstantName\":");
    hvdl_buf_json_str(out, hvdl_or_empty(a->name));
    if (a->size >= 0) hvdl_buf_addf(out, ",\"InstantSize\":%lld", a->size);
    hvdl_buf_adds(out, ",\"Payload\":");
    hvdl_buf_adds(out, a->json);
    hvdl_buf_adds(out, "}");
}

int hvdl_do_download(hvdl_op* op, const char* config_json, hvdl_buf* out) {
    if (!op->writes)
        return hvdl_fail(op, HVRCH_E_REFUSED_WRITE,
                         "download() adds items to the account; call hvdl_allow_writes(1) first");
    hvdl_dlcfg c = {};
    int rc = hvdl_dlcfg_parse(op, config_json, &c);
    if (rc != HVRCH_OK) return rc;
    auto free_cfg = scope_exit([&] { hvdl_dlcfg_free(&c); });
    hvdl_added a = {NULL, NULL, NULL, -1};
    auto free_added = scope_exit([&] {
        free(a.json);
        free(a.url);
        free(a.name);
    });
    rc = hvdl_link_is_magnet(c.link) ? add_directly(op, c.link, &a) : add_link(op, c.link, &a);
    if (rc != HVRCH_OK) return rc;
    write_download(out, &a);
    return hvdl_buf_done(op, out);
}
