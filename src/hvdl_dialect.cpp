// hvdl_dialect: the session, the requests the library sends to Debrid-Link and the account
// operations built on them, and the magnet-link test.
#include <stdlib.h>
#include <string.h>

#include "hvdl_internal.h"

namespace {

// One query parameter of a listing request.
struct hvdl_param {
    const char* key;
    const char* val;
};

// What an add request hands back for the result JSON; every text is owned.
struct hvdl_added {
    char* json;
    char* url;
    char* name;
    long long size;
};

}  // namespace

// ---- Session ---------------------------------------------------------------------------------

int hvdl_sess_open(hvdl_sess* s, const halvex_io* io, const hvdl_cfg* cfg, char* msg, size_t mn) {
    s->io = io;
    s->cfg = cfg;
    s->keyenc = halvex_percent_encode(cfg != NULL ? hvdl_or_empty(cfg->apikey) : "");
    if (s->keyenc == NULL) return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return HVRCH_OK;
}

void hvdl_sess_close(hvdl_sess* s) {
    free(s->keyenc);
    s->keyenc = NULL;
    s->io = NULL;
    s->cfg = NULL;
}

int url_start(hvdl_buf* u, const hvdl_sess* s, const char* ep) {
    (void)s;  // every account talks to the same service
    if (hvdl_buf_adds(u, HVDL_BASE_URL) != 0) return -1;
    return hvdl_buf_adds(u, ep);
}

static const char* sess_key(const hvdl_sess* s) { return s->cfg != NULL ? s->cfg->apikey : NULL; }

// ---- Request helpers -------------------------------------------------------------------------

// Turns a non-2xx answer into its result code and message, releasing the response; a 2xx answer
// stays in `r` for the caller to read.
static int check_status(hvdl_resp* r, const char* label, char* msg, size_t mn) {
    int rc = hvdl_map_status(r->code);
    if (rc != HVRCH_OK) {
        if (hvdl_http_msg(r->code, r->body, r->len, label, msg, mn) != HVRCH_OK)
            rc = HVRCH_E_PROTOCOL;
        hvdl_resp_free(r);
    }
    return rc;
}

// Appends the session's key to a request URL; the session encoded it once when it opened.
static int add_key(hvdl_buf* u, const hvdl_sess* s) {
    const char* sep = u->n > 0 && memchr(u->p, '?', u->n) != NULL ? "&apikey=" : "?apikey=";
    if (hvdl_buf_add(u, sep, 8) != 0) return -1;
    return hvdl_buf_adds(u, s->keyenc);
}

// GET of `url`, which already carries the key; HVRCH_OK leaves a 2xx answer in `r`.
static int service_get(hvdl_sess* s, const char* url, const char* label, hvdl_resp* r, char* msg,
                       size_t mn) {
    int sent = hvdl_http(s->io, url, r, msg, mn);
    if (sent != 0) return hvdl_http_failure(sent);
    return check_status(r, label, msg, mn);
}

// Authenticated GET of the base URL, `path` and the `nq` query parameters.
static int listing_get(hvdl_sess* s, const char* path, const hvdl_param* q, size_t nq,
                       const char* label, hvdl_resp* r, char* msg, size_t mn) {
    hvdl_buf url = {};
    auto free_url = scope_exit([&] { hvdl_buf_free(&url); });
    int built = url_start(&url, s, path);
    for (size_t i = 0; built == 0 && i < nq; i++) built = hvdl_buf_query(&url, q[i].key, q[i].val);
    if (built != 0 || add_key(&url, s) != 0)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return service_get(s, url.p, label, r, msg, mn);
}

// ---- Account validation ----------------------------------------------------------------------

static const char s_account_url[] = HVDL_BASE_URL "/account/infos";

// A string member, or NULL when the member is no string or its text is empty.
static yyjson_val* shown_str(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return hvdl_str_present(v) ? v : NULL;
}

static int add_decimal(hvdl_buf* b, long long v);

static int write_account(hvdl_buf* out, const char* id, yyjson_val* email, yyjson_val* name,
                         long long premium) {
    if (hvdl_buf_adds(out, "{\"RuntimeType\":\"DEBRIDLINK\",\"ID\":") != 0 ||
        hvdl_buf_json_str(out, hvdl_or_empty(id)) != 0)
        return -1;
    if (email != NULL &&
        (hvdl_buf_adds(out, ",\"AccountEmail\":") != 0 ||
         hvdl_buf_json_strn(out, yyjson_get_str(email), yyjson_get_len(email)) != 0))
        return -1;
    if (name != NULL && (hvdl_buf_adds(out, ",\"AccountName\":") != 0 ||
                         hvdl_buf_json_strn(out, yyjson_get_str(name), yyjson_get_len(name)) != 0))
        return -1;
    // Written as a string of digits, not as a JSON number.
    if (premium >= 0 && (hvdl_buf_adds(out, ",\"PremiumLeft\":\"") != 0 ||
                         add_decimal(out, premium) != 0 || hvdl_buf_adds(out, "\"") != 0))
        return -1;
    return hvdl_buf_adds(out, "}");
}

int hvdl_do_validate(hvdl_sess* s, const char* id, hvdl_buf* out, char* msg, size_t mn) {
    hvdl_resp r = {};
    auto free_resp = scope_exit([&] { hvdl_resp_free(&r); });
    {
        hvdl_buf url = {};
        auto free_url = scope_exit([&] { hvdl_buf_free(&url); });
        if (hvdl_buf_add(&url, s_account_url, sizeof s_account_url - 1) != 0 ||
            add_key(&url, s) != 0)
            return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
        int rc = service_get(s, url.p, "account/infos", &r, msg, mn);
        if (rc != HVRCH_OK) return rc;
    }
    yyjson_doc* doc = NULL;
    yyjson_val* data = NULL;
    int rc = hvdl_read_envelope(&r, &doc, &data, msg, mn);
    if (rc != HVRCH_OK) return rc;
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });

    // The result is written straight from the answer, which lives until it is done.
    yyjson_val* email = NULL;
    yyjson_val* name = NULL;
    long long premium = -1;
    if (yyjson_obj_size(data) > 0) {
        email = shown_str(data, "email");
        name = shown_str(data, "username");
        yyjson_val* left = yyjson_obj_get(data, "premiumLeft");
        if (yyjson_is_int(left)) premium = (long long)yyjson_get_sint(left);
    }
    if (write_account(out, id, email, name, premium) != 0)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return HVRCH_OK;
}

// ---- Folder listing --------------------------------------------------------------------------

static const char s_root_listing[] =
    "[{\"name\":\"downloader\",\"path\":\"downloader\",\"folder\":true,\"size\":-1},"
    "{\"name\":\"seedbox\",\"path\":\"seedbox\",\"folder\":true,\"size\":-1}]";

// Appends `v` in decimal. Listings write one size per row, so this avoids a formatted append
// for each of them, and writes two digits per step.
static int add_decimal(hvdl_buf* b, long long v) {
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    while (u >= 100) {
        const char* pair = pairs + (u % 100) * 2;
        u /= 100;
        *--p = pair[1];
        *--p = pair[0];
    }
    if (u >= 10) {
        *--p = pairs[u * 2 + 1];
        *--p = pairs[u * 2];
    } else {
        *--p = (char)('0' + u);
    }
    if (v < 0) *--p = '-';
    return hvdl_buf_add(b, p, (size_t)(end - p));
}

// A text to write and its length in bytes (it still ends at a NUL within them).
struct hvdl_text {
    const char* p;
    size_t n;
};

static hvdl_text text_of(const char* s) {
    return s != NULL ? hvdl_text{s, strlen(s)} : hvdl_text{"", 0};
}

// A string member's text; "" for anything else.
static hvdl_text text_of(yyjson_val* v) {
    return yyjson_is_str(v) ? hvdl_text{yyjson_get_str(v), yyjson_get_len(v)} : hvdl_text{"", 0};
}

// One listed item. A file item has no status (`status_at` false) and carries "locator" before
// "id"; a torrent folder item carries its "status", then "id" before "locator".
struct hvdl_item {
    hvdl_text name;
    hvdl_text path;  // also written as "locator"
    hvdl_text id;
    long long size;
    bool torrent;
    int status;  // torrents only
};

// Appends one item. "path" and "locator" hold the same text, so it is escaped once and copied
// for the second.
static int emit_item(hvdl_buf* b, const hvdl_item& it) {
    if (hvdl_buf_adds(b, "{\"name\":") != 0 || hvdl_buf_json_strn(b, it.name.p, it.name.n) != 0 ||
        hvdl_buf_adds(b, ",\"path\":") != 0)
        return -1;
    const size_t path_at = b->n;
    if (hvdl_buf_json_strn(b, it.path.p, it.path.n) != 0) return -1;
    const size_t path_len = b->n - path_at;
    if (hvdl_buf_adds(
            b, it.torrent ? ",\"folder\":true,\"size\":" : ",\"folder\":false,\"size\":") != 0 ||
        add_decimal(b, it.size) != 0)
        return -1;
    if (it.torrent) {
        if (hvdl_buf_adds(b, ",\"status\":") != 0 || add_decimal(b, it.status) != 0 ||
            hvdl_buf_adds(b, ",\"id\":") != 0 || hvdl_buf_json_strn(b, it.id.p, it.id.n) != 0 ||
            hvdl_buf_adds(b, ",\"locator\":") != 0 || hvdl_buf_add_own(b, path_at, path_len) != 0)
            return -1;
    } else {
        if (hvdl_buf_adds(b, ",\"locator\":") != 0 || hvdl_buf_add_own(b, path_at, path_len) != 0 ||
            hvdl_buf_adds(b, ",\"id\":") != 0 || hvdl_buf_json_strn(b, it.id.p, it.id.n) != 0)
            return -1;
    }
    return hvdl_buf_adds(b, "}");
}

// A file item.
static hvdl_item file_item(hvdl_text name, hvdl_text link, hvdl_text id, long long size) {
    return hvdl_item{name, link, id, size, false, 0};
}

// Writes the rows as an array of file items and releases them.
static int write_rows(hvdl_links* rows, hvdl_buf* out, char* msg, size_t mn) {
    auto free_rows = scope_exit([&] { hvdl_links_free(rows); });
    if (hvdl_buf_adds(out, "[") != 0) return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    for (size_t i = 0; i < rows->n; i++) {
        const hvdl_link& l = rows->v[i];
        if (i > 0 && hvdl_buf_adds(out, ",") != 0)
            return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
        if (emit_item(out, file_item(text_of(l.name), text_of(l.link), text_of(l.id),
                                     (long long)l.size)) != 0)
            return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    }
    if (hvdl_buf_adds(out, "]") != 0) return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return HVRCH_OK;
}

// The members of a downloader record that its file item shows.
struct hvdl_dl_members {
    yyjson_val* name;
    yyjson_val* link;
    yyjson_val* size;
    yyjson_val* id;
};

// Finds the members in one pass over the record rather than one lookup each; as with a lookup,
// names match exactly and the first occurrence counts.
static hvdl_dl_members dl_members_of(yyjson_val* rec) {
    hvdl_dl_members m = {NULL, NULL, NULL, NULL};
    if (!yyjson_is_obj(rec)) return m;
    size_t i, count;
    yyjson_val *key, *val;
    yyjson_obj_foreach(rec, i, count, key, val) {
        const char* k = yyjson_get_str(key);
        yyjson_val** slot = NULL;
        switch (yyjson_get_len(key)) {
            case 2: slot = memcmp(k, "id", 2) == 0 ? &m.id : NULL; break;
            case 4:
                slot = memcmp(k, "name", 4) == 0   ? &m.name
                       : memcmp(k, "size", 4) == 0 ? &m.size
                                                   : NULL;
                break;
            case 11: slot = memcmp(k, "downloadUrl", 11) == 0 ? &m.link : NULL; break;
            default: break;
        }
        if (slot != NULL && *slot == NULL) *slot = val;
        if (m.name != NULL && m.link != NULL && m.size != NULL && m.id != NULL) break;
    }
    return m;
}

// Writes one file item per downloader record, straight from the parsed answer.
static int write_records(yyjson_val* list, hvdl_buf* out, char* msg, size_t mn) {
    if (hvdl_buf_adds(out, "[") != 0) return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    size_t i, count;
    yyjson_val* rec;
    yyjson_arr_foreach(list, i, count, rec) {
        hvdl_dl_members m = dl_members_of(rec);
        // Links without a name of their own are shown under their identifier.
        hvdl_text name = text_of(yyjson_is_str(m.name) ? m.name : m.id);
        long long size = yyjson_is_int(m.size) ? (long long)yyjson_get_sint(m.size) : -1;
        if (i > 0 && hvdl_buf_add(out, ",", 1) != 0)
            return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
        if (emit_item(out, file_item(name, text_of(m.link), text_of(m.id), size)) != 0)
            return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    }
    if (hvdl_buf_adds(out, "]") != 0) return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return HVRCH_OK;
}

int hvdl_do_list_root(hvdl_buf* out, char* msg, size_t mn) {
    if (hvdl_buf_adds(out, s_root_listing) != 0)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return HVRCH_OK;
}

// Room for the whole listing at once. Service records carry more members than a file item
// shows (the hoster link among them, about as long as the download link shown twice), so an
// item takes about the bytes of its record plus a few; a smaller answer makes the listing grow
// as usual.
static size_t listing_size_hint(size_t body_len, size_t rows) { return body_len + rows * 16 + 3; }

int hvdl_do_list_downloader(hvdl_sess* s, hvdl_buf* out, char* msg, size_t mn) {
    // One page only: the host shows what the first answer holds.
    const hvdl_param q[] = {{"page", "0"}, {"perPage", "50"}};
    hvdl_resp r = {};
    int rc = listing_get(s, "/downloader/list", q, 2, "downloader/list", &r, msg, mn);
    if (rc != HVRCH_OK) return rc;
    auto free_resp = scope_exit([&] { hvdl_resp_free(&r); });
    yyjson_doc* doc = NULL;
    yyjson_val* payload = NULL;
    rc = hvdl_read_envelope(&r, &doc, &payload, msg, mn);
    if (rc != HVRCH_OK) return rc;
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    yyjson_val* list = hvdl_payload_list(payload);
    if (list == NULL) return fail(msg, mn, HVRCH_E_PROTOCOL, "downloader/list returned no list");
    size_t rows = yyjson_arr_size(list);
    if (rows > HVDL_MAX_ROWS)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "downloader list larger than 65536 rows");
    if (out->p == NULL && hvdl_buf_presize(out, listing_size_hint(r.len, rows)) != 0)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return write_records(list, out, msg, mn);
}

// Room for a torrent's folder identifier, the letter s and the torrent's identifier.
#define HVDL_MAX_TORRENT_PATH 1031

// Writes into `path` the folder identifier that opens the torrent whose identifier is `id`, and
// returns its length; 0 when the path would not open that torrent: when it does not fit whole
// (cut, it would name another torrent, or split a character) or names the store itself
// ("eedbox" gives "seedbox"). Such a torrent is left out: a listing never hands out a path that
// opens something else.
static size_t torrent_path(hvdl_text id, char (&path)[HVDL_MAX_TORRENT_PATH]) {
    if (id.n > sizeof path - 1 || (id.n == 6 && memcmp(id.p, "eedbox", 6) == 0)) return 0;
    path[0] = 's';
    memcpy(path + 1, id.p, id.n);
    return id.n + 1;
}

// Appends one torrent folder item for the torrent record `t` whose identifier is `id` and whose
// folder identifier is the `n` bytes at `path`.
static int emit_torrent(hvdl_buf* b, yyjson_val* t, hvdl_text id, const char* path, size_t n) {
    yyjson_val* name = yyjson_obj_get(t, "name");
    yyjson_val* total = yyjson_obj_get(t, "totalSize");
    yyjson_val* status = yyjson_obj_get(t, "status");
    hvdl_item it = {hvdl_str_present(name) ? text_of(name) : id,
                    hvdl_text{path, n},
                    id,
                    yyjson_is_int(total) ? (long long)yyjson_get_sint(total) : -1,
                    true,
                    yyjson_is_int(status) ? (int)(int32_t)(uint32_t)yyjson_get_uint(status) : -1};
    return emit_item(b, it);
}

static int write_torrents(yyjson_val* list, hvdl_buf* out) {
    if (hvdl_buf_adds(out, "[") != 0) return -1;
    size_t written = 0;
    size_t idx, max;
    yyjson_val* t;
    yyjson_arr_foreach(list, idx, max, t) {
        if (yyjson_obj_size(t) == 0) continue;
        hvdl_text id;
        id.p = hvdl_str_text(yyjson_obj_get(t, "id"), &id.n);
        if (id.n == 0) continue;
        char path[HVDL_MAX_TORRENT_PATH];
        size_t n = torrent_path(id, path);
        if (n == 0) continue;
        if (written++ > 0 && hvdl_buf_adds(out, ",") != 0) return -1;
        if (emit_torrent(out, t, id, path, n) != 0) return -1;
    }
    return hvdl_buf_adds(out, "]");
}

int hvdl_do_list_seedbox(hvdl_sess* s, hvdl_buf* out, char* msg, size_t mn) {
    const hvdl_param q[] = {{"page", "-1"}, {"perPage", "-1"}};
    hvdl_resp r = {};
    int rc = listing_get(s, "/seedbox/list", q, 2, "seedbox/list", &r, msg, mn);
    if (rc != HVRCH_OK) return rc;
    yyjson_doc* doc = NULL;
    yyjson_val* list = NULL;
    rc = hvdl_parse_list(r.body, r.len, &doc, &list, "seedbox/list returned no torrent list", msg,
                         mn);
    hvdl_resp_free(&r);
    if (rc != HVRCH_OK) return rc;
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    if (write_torrents(list, out) != 0) return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return HVRCH_OK;
}

int hvdl_do_list_seedbox_item(hvdl_sess* s, const char* tid, hvdl_buf* out, char* msg, size_t mn) {
    if (tid == NULL || *tid == '\0') return fail(msg, mn, HVRCH_E_NOTFOUND, "no such folder");
    const hvdl_param q[] = {{"ids", tid}};
    hvdl_resp r = {};
    int rc = listing_get(s, "/seedbox/list", q, 1, "seedbox/list", &r, msg, mn);
    if (rc != HVRCH_OK) return rc;
    hvdl_links rows = {};
    int nonempty = 0;
    rc = hvdl_parse_seedbox_files(r.body, r.len, &rows, &nonempty, NULL, msg, mn);
    hvdl_resp_free(&r);
    if (rc != HVRCH_OK) return rc;
    return write_rows(&rows, out, msg, mn);
}

// ---- Stream resolution -----------------------------------------------------------------------

int hvdl_do_stream(hvdl_sess* s, const char* link, hvdl_buf* out, char* msg, size_t mn) {
    (void)s;  // the listed item already carries its playable link
    if (link == NULL || *link == '\0')
        return fail(msg, mn, HVRCH_E_NOTFOUND, "entry has no locator");
    if (hvdl_buf_adds(out, "{\"url\":") != 0 || hvdl_buf_json_str(out, link) != 0 ||
        hvdl_buf_adds(out, "}") != 0)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return HVRCH_OK;
}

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
    if (!yyjson_is_obj(root)) return fail(msg, mn, HVRCH_E_CONFIG, "config is not a JSON object");
    yyjson_val* link = yyjson_obj_get(root, "Link");
    yyjson_val* season = yyjson_obj_get(root, "Season");
    yyjson_val* episode = yyjson_obj_get(root, "Episode");
    if (!hvdl_str_present(link)) return fail(msg, mn, HVRCH_E_CONFIG, "config has no Link");
    // A link that could not be copied is no missing link.
    if (hvdl_str_copy(link, &c->link) != 0) return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    if (strlen(c->link) > HVDL_MAX_LINK) {
        hvdl_dlcfg_free(c);
        return fail(msg, mn, HVRCH_E_CONFIG, "Link longer than 3 KiB");
    }
    c->full_season = yyjson_is_true(yyjson_obj_get(root, "FullSeason")) ? 1 : 0;
    c->keep_instant_only = yyjson_is_true(yyjson_obj_get(root, "KeepInstantOnly")) ? 1 : 0;
    c->season = yyjson_is_int(season) ? (int)(int32_t)(uint32_t)yyjson_get_uint(season) : 0;
    c->episode = yyjson_is_int(episode) ? (int)(int32_t)(uint32_t)yyjson_get_uint(episode) : 0;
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
    if (url_start(&url, s, "/downloader/add") != 0 || hvdl_buf_query(&url, "url", link) != 0 ||
        hvdl_buf_query(&url, "password", "") != 0)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    int sent = hvdl_http_auth_post(s->io, sess_key(s), url.p, "application/x-www-form-urlencoded",
                                   "", r, msg, mn);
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
    rc = check_status(&r, "downloader/add", msg, mn);
    if (rc != HVRCH_OK) return rc;
    return read_added(&r, a, msg, mn);
}

// A refusal of the key or of the account's quota holds for the seedbox too; any other refusal
// may mean the link points at a torrent file rather than at a hoster.
static bool refusal_is_final(int rc) {
    return rc == HVRCH_E_AUTH || rc == HVRCH_E_RATE || rc == HVRCH_E_REFUSED_WRITE ||
           rc == HVRCH_E_BUFFER;
}

// Memory that ran out while the add answer was read says nothing about the link, so it is
// reported as it is rather than followed by a fetch. The answer's reader words every allocation
// failure so, and no other message begins this way.
static bool ran_out_of_memory(int rc, const char* msg) {
    return rc == HVRCH_E_PROTOCOL && strncmp(msg, "out of memory", 13) == 0;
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
        return fail(msg, mn, HVRCH_E_PROTOCOL,
                    "Link is not a magnet, a redirect-to-magnet or a torrent file");
    if (!hvdl_bencode_complete(bytes, fetched->len))
        return fail(msg, mn, HVRCH_E_PROTOCOL,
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
        if (url_start(&url, s, "/seedbox/add") != 0 || multipart_torrent(&body, &fetched) != 0)
            return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    }
    hvdl_resp r = {};
    int sent =
        hvdl_http_auth_post(s->io, sess_key(s), url.p, "multipart/form-data; boundary=hvdltorrent",
                            body.p, &r, msg, mn);
    if (sent != 0) return hvdl_http_failure(sent);
    int rc = check_status(&r, "seedbox/add", msg, mn);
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
        if (rc == HVRCH_OK || ran_out_of_memory(rc, msg)) return rc;
    }
    if (refusal_is_final(rc)) {
        if (hvdl_http_msg(r.code, r.body, r.len, "downloader/add", msg, mn) != HVRCH_OK)
            rc = HVRCH_E_PROTOCOL;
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
        return fail(msg, mn, HVRCH_E_REFUSED_WRITE,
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
    if (write_download(out, &a) != 0) return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return HVRCH_OK;
}

// ---- Deleting items --------------------------------------------------------------------------

int hvdl_do_delete(hvdl_sess* s, const char* id, char* msg, size_t mn) {
    if (id == NULL || *id == '\0') return fail(msg, mn, HVRCH_E_CONFIG, "no id to delete");
    // The first letter names the store; an unmarked identifier belongs to the downloader.
    const char* store = id[0] == 's' ? "seedbox" : "downloader";
    const char* sid = id[0] == 's' || id[0] == 'd' ? id + 1 : id;
    char path[256];
    snprintf(path, sizeof path, "%s/%s/remove", store, sid);
    hvdl_buf url = {};
    auto free_url = scope_exit([&] { hvdl_buf_free(&url); });
    if (url_start(&url, s, "/") != 0 || hvdl_buf_adds(&url, path) != 0)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    hvdl_resp r = {};
    int sent = hvdl_http_auth_delete(s->io, sess_key(s), url.p, &r, msg, mn);
    if (sent != 0) return hvdl_http_failure(sent);
    int rc = check_status(&r, path, msg, mn);
    if (rc != HVRCH_OK) return rc;
    // The service's envelope is not read: a 2xx answer means the item is gone.
    hvdl_resp_free(&r);
    return HVRCH_OK;
}

// ---- Magnet links ----------------------------------------------------------------------------

int is_hex32(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return 0;
    }
    return 1;
}

static int is_base32(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return 0;
    }
    return 1;
}

int hvdl_link_is_magnet(const char* link) {
    static const char xt[] = "xt=urn:btih:";
    if (link == NULL || strncmp(link, "magnet:?", 8) != 0) return 0;
    const char* at = strstr(link, xt);
    if (at == NULL) return 0;
    const char* hash = at + sizeof xt - 1;
    size_t n = strcspn(hash, "&");
    if (n == 32) return is_base32(hash, n);
    if (n == 40) return is_hex32(hash, n);
    return 0;
}
