// hvdl_listing: the folder listings of the downloader and the seedbox.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "hvdl_listing.h"
#include "hvdl_routes.h"
#include "hvdl_wire.h"

// ---- Folder listing --------------------------------------------------------------------------

static const char s_root_listing[] =
    "[{\"name\":\"downloader\",\"path\":\"downloader\",\"folder\":true,\"size\":-1},"
    "{\"name\":\"seedbox\",\"path\":\"seedbox\",\"folder\":true,\"size\":-1}]";

// A text to write and its length in bytes (it still ends at a NUL within them).
struct hvdl_span {
    const char* p;
    size_t n;
};

// A string member's text; "" for anything else.
static hvdl_span text_of(yyjson_val* v) {
    return yyjson_is_str(v) ? hvdl_span{yyjson_get_str(v), yyjson_get_len(v)} : hvdl_span{"", 0};
}

// One listed item. A file item has no status (`status_at` false) and carries "locator" before
// "id"; a torrent folder item carries its "status", then "id" before "locator".
struct hvdl_item {
    hvdl_span name;
    hvdl_span path;  // also written as "locator"
    hvdl_span id;
    long long size;
    bool torrent;
    int status;  // torrents only
};

// Appends one item. "path" and "locator" hold the same text, so it is escaped once and copied
// for the second.
static void emit_item(hvdl_buf* b, const hvdl_item& it) {
    hvdl_buf_adds(b, "{\"name\":");
    hvdl_buf_json_strn(b, it.name.p, it.name.n);
    hvdl_buf_adds(b, ",\"path\":");
    const size_t path_at = b->n;
    hvdl_buf_json_strn(b, it.path.p, it.path.n);
    const size_t path_len = b->n - path_at;
    hvdl_buf_adds(b, it.torrent ? ",\"folder\":true,\"size\":" : ",\"folder\":false,\"size\":");
    hvdl_buf_decimal(b, it.size);
    if (it.torrent) {
        hvdl_buf_adds(b, ",\"status\":");
        hvdl_buf_decimal(b, it.status);
        hvdl_buf_adds(b, ",\"id\":");
        hvdl_buf_json_strn(b, it.id.p, it.id.n);
        hvdl_buf_adds(b, ",\"locator\":");
        hvdl_buf_add_own(b, path_at, path_len);
    } else {
        hvdl_buf_adds(b, ",\"locator\":");
        hvdl_buf_add_own(b, path_at, path_len);
        hvdl_buf_adds(b, ",\"id\":");
        hvdl_buf_json_strn(b, it.id.p, it.id.n);
    }
    hvdl_buf_adds(b, "}");
}

// A file item.
static hvdl_item file_item(hvdl_span name, hvdl_span link, hvdl_span id, long long size) {
    return hvdl_item{name, link, id, size, false, 0};
}

// The members of a downloader record that its file item shows.
struct hvdl_dl_members {
    yyjson_val* name;
    yyjson_val* link;
    yyjson_val* size;
    yyjson_val* id;
};

// Finds the members in one pass over the record rather than one lookup each; as with a lookup,
// names match exactly and the first occurrence counts. Keys are always strings, so they are
// read without the checks the general accessors make.
static hvdl_dl_members dl_members_of(yyjson_val* rec) {
    hvdl_dl_members m = {NULL, NULL, NULL, NULL};
    if (!yyjson_is_obj(rec)) return m;
    int missing = 4;
    yyjson_val* key = unsafe_yyjson_get_first(rec);
    for (size_t left = unsafe_yyjson_get_len(rec); left > 0 && missing > 0; left--) {
        yyjson_val* val = key + 1;
        const char* k = unsafe_yyjson_get_str(key);
        yyjson_val** slot = NULL;
        switch (unsafe_yyjson_get_len(key)) {
            case 2: slot = memcmp(k, "id", 2) == 0 ? &m.id : NULL; break;
            case 4:
                slot = memcmp(k, "name", 4) == 0   ? &m.name
                       : memcmp(k, "size", 4) == 0 ? &m.size
                                                   : NULL;
                break;
            case 11: slot = memcmp(k, "downloadUrl", 11) == 0 ? &m.link : NULL; break;
            default: break;
        }
        if (slot != NULL && *slot == NULL) {
            *slot = val;
            missing--;
        }
        key = unsafe_yyjson_get_next(val);
    }
    return m;
}

// The file item of a downloader record or of a torrent's file record. Links without a name of
// their own are shown under their identifier (`id_for_name`); a torrent's files are not.
static hvdl_item file_item_of(yyjson_val* rec, bool id_for_name) {
    hvdl_dl_members m = dl_members_of(rec);
    hvdl_span name = text_of(id_for_name && !yyjson_is_str(m.name) ? m.id : m.name);
    long long size = yyjson_is_int(m.size) ? (long long)yyjson_get_sint(m.size) : -1;
    return file_item(name, text_of(m.link), text_of(m.id), size);
}

// Writes one file item per record, straight from the parsed answer, without the brackets
// around them.
static void write_records(yyjson_val* list, bool id_for_name, hvdl_buf* out) {
    size_t i, count;
    yyjson_val* rec;
    yyjson_arr_foreach(list, i, count, rec) {
        if (i > 0) hvdl_buf_add(out, ",", 1);
        emit_item(out, file_item_of(rec, id_for_name));
    }
}

// ---- The files of one torrent ------------------------------------------------------------------

// A season pack holds thousands of files. Its listing is measured first and takes one allocation
// of its exact size: a bound from the answer's length alone would have to allow for every byte
// of a link coming out six times over, twice. When no text needs an escape, as is usual, the
// items are then copied straight into that room.

// The bytes emit_item() appends for the file item `it`; clears `*plain` unless every text of it
// goes in as it is.
static size_t file_item_len(const hvdl_item& it, bool* plain) {
    static const size_t skeleton = sizeof(
                                       "{\"name\":"
                                       ",\"path\":"
                                       ",\"folder\":false,\"size\":"
                                       ",\"locator\":"
                                       ",\"id\":"
                                       "}") -
                                   1;
    return skeleton + hvdl_json_strn_len(it.name.p, it.name.n, plain) +
           2 * hvdl_json_strn_len(it.path.p, it.path.n, plain) +
           hvdl_json_strn_len(it.id.p, it.id.n, plain) + hvdl_decimal_len(it.size);
}

// The exact length of the array of file items made of `files`, brackets included; `*plain`
// tells whether all their texts go in as they are.
static size_t files_listing_len(yyjson_val* files, bool* plain) {
    size_t len = 2;
    *plain = true;
    size_t i, count;
    yyjson_val* rec;
    yyjson_arr_foreach(files, i, count, rec) {
        len += (i > 0) + file_item_len(file_item_of(rec, false), plain);
    }
    return len;
}

// Copies the `n` bytes at `s` to `w` and returns their end; the second form copies a literal.
static char* put(char* w, const char* s, size_t n) {
    memcpy(w, s, n);
    return w + n;
}

template <size_t N>
static char* put(char* w, const char (&lit)[N]) {
    return put(w, lit, N - 1);
}

// Writes at `w` the bytes emit_item() appends for the file item `it`, none of whose texts needs
// an escape or holds a NUL, and returns their end.
static char* put_plain_file_item(char* w, const hvdl_item& it) {
    w = put(w, "{\"name\":\"");
    w = put(w, it.name.p, it.name.n);
    w = put(w, "\",\"path\":\"");
    w = put(w, it.path.p, it.path.n);
    w = put(w, "\",\"folder\":false,\"size\":");
    w = hvdl_decimal_put(w, it.size);
    w = put(w, ",\"locator\":\"");
    w = put(w, it.path.p, it.path.n);
    w = put(w, "\",\"id\":\"");
    w = put(w, it.id.p, it.id.n);
    return put(w, "\"}");
}

// Appends the array of file items made of `files` to `out`.
static void write_files(yyjson_val* files, hvdl_buf* out) {
    bool plain;
    const size_t len = files_listing_len(files, &plain);
    hvdl_buf_presize(out, len + 1);
    if (!plain || !hvdl_buf_reserve(out, len)) {
        hvdl_buf_add(out, "[", 1);
        write_records(files, false, out);
        hvdl_buf_add(out, "]", 1);
        return;
    }
    char* w = put(out->p + out->n, "[");
    size_t i, count;
    yyjson_val* rec;
    yyjson_arr_foreach(files, i, count, rec) {
        if (i > 0) *w++ = ',';
        w = put_plain_file_item(w, file_item_of(rec, false));
    }
    *w++ = ']';
    *w = '\0';
    out->n = (size_t)(w - out->p);
}

// ---- Pages of the downloader store -----------------------------------------------------------

// Page 0 of the downloader store is the folder "downloader" itself, page N > 0 the folder
// "downloader/page/N".
#define HVDL_MAX_PAGE 2147483647LL

static const char s_page_prefix[] = "downloader/page/";

bool hvdl_downloader_page(const char* folder, long long* page) {
    if (folder[0] == '/') folder++;
    const size_t plen = sizeof s_page_prefix - 1;
    if (strncmp(folder, s_page_prefix, plen) != 0) return false;
    const char* d = folder + plen;
    // Decimal digits only, no sign, blanks or leading zeros: one text per page, so a host that
    // remembers folders by their path never holds two for the same page.
    if (d[0] < '1' || d[0] > '9') return false;
    long long n = 0;
    for (; *d != '\0'; d++) {
        if (*d < '0' || *d > '9') return false;
        n = n * 10 + (*d - '0');
        if (n > HVDL_MAX_PAGE) return false;
    }
    *page = n;
    return true;
}

// An integer member as a signed number; one beyond the signed range reads as the largest.
static bool int_member(yyjson_val* v, long long* out) {
    if (yyjson_is_uint(v)) {
        uint64_t u = yyjson_get_uint(v);
        *out = u > (uint64_t)LLONG_MAX ? LLONG_MAX : (long long)u;
        return true;
    }
    if (yyjson_is_sint(v)) {
        *out = (long long)yyjson_get_sint(v);
        return true;
    }
    return false;
}

// The next page an answer announces: its number, or -1 when there is none, and the count of
// pages when the service gave one that fits (else -1).
struct hvdl_next_page {
    long long page;
    long long pages;
};

// The service's paging members sit beside "value" in the envelope, or inside a payload that is
// an object; the envelope's come first.
static yyjson_val* paging_members(yyjson_val* envelope, yyjson_val* payload) {
    yyjson_val* p = yyjson_obj_get(envelope, "pagination");
    if (yyjson_is_obj(p)) return p;
    p = yyjson_obj_get(payload, "pagination");
    return yyjson_is_obj(p) ? p : NULL;
}

// Reads the next page of the answer to page `page`. Members of the wrong type, negative or out
// of reach never fail the listing: they just announce no next page. An answer without paging
// members that fills its page may have more behind it, so a host is never stuck on it; the next
// page is then at worst empty.
static hvdl_next_page next_page_of(yyjson_val* envelope, yyjson_val* payload, size_t rows,
                                   long long page) {
    hvdl_next_page none = {-1, -1};
    yyjson_val* pg = paging_members(envelope, payload);
    if (pg == NULL) return rows == HVDL_PAGE_SIZE ? hvdl_next_page{page + 1, -1} : none;
    long long next = -1, pages = -1;
    bool named = int_member(yyjson_obj_get(pg, "next"), &next) && next > page;
    bool counted = int_member(yyjson_obj_get(pg, "pages"), &pages);
    if (!named) {
        if (!counted || pages <= page + 1) return none;
        next = page + 1;
    }
    if (next > HVDL_MAX_PAGE) return none;
    return hvdl_next_page{next, counted && pages > next ? pages : -1};
}

// Appends the folder item that opens page `next.page`. Its member order is a folder item's,
// "id" before "locator"; people count pages from 1, the service from 0.
static void emit_next_page(hvdl_buf* b, hvdl_next_page next) {
    char path[sizeof s_page_prefix + 24];
    snprintf(path, sizeof path, "%s%lld", s_page_prefix, next.page);
    char name[80];
    if (next.pages > 0)
        snprintf(name, sizeof name, "More links (page %lld of %lld)", next.page + 1, next.pages);
    else
        snprintf(name, sizeof name, "More links (page %lld)", next.page + 1);
    hvdl_buf_addf(b,
                  "{\"name\":\"%s\",\"path\":\"%s\",\"folder\":true,\"size\":-1,\"id\":\"\","
                  "\"locator\":\"%s\"}",
                  name, path, path);
}

int hvdl_do_list_root(hvdl_op* op, hvdl_buf* out) {
    hvdl_buf_adds(out, s_root_listing);
    return hvdl_buf_done(op, out);
}

// Room for the whole listing at once. Service records carry more members than a file item
// shows (the hoster link among them, about as long as the download link shown twice), so an
// item takes about the bytes of its record plus a few; a smaller answer makes the listing grow
// as usual.
static size_t listing_size_hint(size_t body_len, size_t rows) { return body_len + rows * 16 + 3; }

int hvdl_do_list_downloader(hvdl_op* op, long long page, hvdl_buf* out) {
    char number[24] = "0";
    if (page != 0) snprintf(number, sizeof number, "%lld", page);
    hvdl_answer a;
    int rc = hvdl_call(op, HVDL_ROUTE_DOWNLOADER_LIST, number, &a);
    if (rc != HVRCH_OK) return rc;
    yyjson_val* list = hvdl_payload_list(a.data);
    if (list == NULL) return hvdl_fail(op, HVRCH_E_PROTOCOL, "downloader/list returned no list");
    size_t rows = yyjson_arr_size(list);
    if (rows > HVDL_MAX_ROWS)
        return hvdl_fail(op, HVRCH_E_PROTOCOL, "downloader list larger than 65536 rows");
    hvdl_buf_presize(out, listing_size_hint(a.resp.len, rows));
    hvdl_buf_add(out, "[", 1);
    write_records(list, true, out);
    // Hosts that do not ask for paging see the first page alone, as they always have.
    if (op->sess->cfg->paging) {
        hvdl_next_page next = next_page_of(yyjson_doc_get_root(a.doc), a.data, rows, page);
        if (next.page > 0) {
            if (rows > 0) hvdl_buf_add(out, ",", 1);
            emit_next_page(out, next);
        }
    }
    hvdl_buf_add(out, "]", 1);
    return hvdl_buf_done(op, out);
}

// Room for a torrent's folder identifier, the letter s and the torrent's identifier.
#define HVDL_MAX_TORRENT_PATH 1031

// Writes into `path` the folder identifier that opens the torrent whose identifier is `id`, and
// returns its length; 0 when the path would not open that torrent: when it does not fit whole
// (cut, it would name another torrent, or split a character) or names the store itself
// ("eedbox" gives "seedbox"). Such a torrent is left out: a listing never hands out a path that
// opens something else.
static size_t torrent_path(hvdl_span id, char (&path)[HVDL_MAX_TORRENT_PATH]) {
    if (id.n > sizeof path - 1 || (id.n == 6 && memcmp(id.p, "eedbox", 6) == 0)) return 0;
    path[0] = 's';
    memcpy(path + 1, id.p, id.n);
    return id.n + 1;
}

// Appends one torrent folder item for the torrent record `t` whose identifier is `id` and whose
// folder identifier is the `n` bytes at `path`.
static void emit_torrent(hvdl_buf* b, yyjson_val* t, hvdl_span id, const char* path, size_t n) {
    yyjson_val* name = yyjson_obj_get(t, "name");
    yyjson_val* total = yyjson_obj_get(t, "totalSize");
    yyjson_val* status = yyjson_obj_get(t, "status");
    hvdl_item it = {hvdl_str_present(name) ? text_of(name) : id,
                    hvdl_span{path, n},
                    id,
                    yyjson_is_int(total) ? (long long)yyjson_get_sint(total) : -1,
                    true,
                    yyjson_is_int(status) ? (int)(int32_t)(uint32_t)yyjson_get_uint(status) : -1};
    emit_item(b, it);
}

static void write_torrents(yyjson_val* list, hvdl_buf* out) {
    hvdl_buf_adds(out, "[");
    size_t written = 0;
    size_t idx, max;
    yyjson_val* t;
    yyjson_arr_foreach(list, idx, max, t) {
        if (yyjson_obj_size(t) == 0) continue;
        hvdl_span id;
        id.p = hvdl_str_text(yyjson_obj_get(t, "id"), &id.n);
        if (id.n == 0) continue;
        char path[HVDL_MAX_TORRENT_PATH];
        size_t n = torrent_path(id, path);
        if (n == 0) continue;
        if (written++ > 0) hvdl_buf_adds(out, ",");
        emit_torrent(out, t, id, path, n);
    }
    hvdl_buf_adds(out, "]");
}

int hvdl_do_list_seedbox(hvdl_op* op, hvdl_buf* out) {
    yyjson_doc* doc = NULL;
    yyjson_val* payload = NULL;
    {
        // A listing of every torrent holds many small values: read into a document of its own,
        // it needs no more memory than the reader sizes for it, and the answer can go first.
        hvdl_resp r = {};
        auto free_resp = scope_exit([&] { hvdl_resp_free(&r); });
        int rc = hvdl_request(op, HVDL_ROUTE_SEEDBOX_LIST, NULL, NULL, &r);
        if (rc == HVRCH_OK) rc = hvdl_parse_envelope(op, r.body, r.len, &doc, &payload);
        if (rc != HVRCH_OK) return rc;
    }
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    yyjson_val* list = hvdl_payload_list(payload);
    if (list == NULL)
        return hvdl_fail(op, HVRCH_E_PROTOCOL, "seedbox/list returned no torrent list");
    write_torrents(list, out);
    return hvdl_buf_done(op, out);
}

int hvdl_do_list_seedbox_item(hvdl_op* op, const char* tid, hvdl_buf* out) {
    if (tid == NULL || *tid == '\0') return hvdl_fail(op, HVRCH_E_NOTFOUND, "no such folder");
    hvdl_answer a;
    int rc = hvdl_call(op, HVDL_ROUTE_SEEDBOX_TORRENT, tid, &a);
    if (rc != HVRCH_OK) return rc;
    yyjson_val* list = hvdl_payload_list(a.data);
    if (list == NULL)
        return hvdl_fail(op, HVRCH_E_PROTOCOL, "seedbox/list returned no torrent list");
    // The listing was asked for one torrent; anything after the first is not ours to show.
    yyjson_val* torrent = yyjson_arr_get_first(list);
    if (!yyjson_is_obj(torrent))
        return hvdl_fail(op, HVRCH_E_NOTFOUND, "seedbox/list returned no torrent");
    yyjson_val* files = yyjson_obj_get(torrent, "files");
    if (yyjson_arr_size(files) > HVDL_MAX_ROWS)
        return hvdl_fail(op, HVRCH_E_PROTOCOL, "seedbox torrent larger than 65536 files");
    write_files(files, out);
    return hvdl_buf_done(op, out);
}
