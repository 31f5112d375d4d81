// hvdl_wire: readers of the service's answers (the envelope, its error codes, the add and
// hosted-file records) and of the entries the host hands back.
#include <stdlib.h>
#include <string.h>

#include "hvdl_text.h"
#include "hvdl_wire.h"

// ---- Envelope and service error codes ----------------------------------------------------------

namespace {

struct hvdl_code_row {
    const char* code;
    int rc;
};

// Whole-text matches. The service spells "unknow" without the final n; its four ways of saying a
// hoster is unsupported mean the file cannot be reached, hence not-found.
const hvdl_code_row s_service_codes[] = {
    {"badToken", HVRCH_E_AUTH},
    {"invalidToken", HVRCH_E_AUTH},
    {"unknowH", HVRCH_E_NOTFOUND},
    {"unknowR", HVRCH_E_NOTFOUND},
    {"not_found", HVRCH_E_NOTFOUND},
    {"notFound", HVRCH_E_NOTFOUND},
    {"unknowId", HVRCH_E_NOTFOUND},
    {"freeAccount", HVRCH_E_RATE},
    {"needPremium", HVRCH_E_RATE},
    {"maxNode", HVRCH_E_RATE},
    {"maxLink", HVRCH_E_RATE},
    {"maxSeedbox", HVRCH_E_RATE},
    {"unsupportedHoster", HVRCH_E_NOTFOUND},
    {"unSupportedHoster", HVRCH_E_NOTFOUND},
    {"hosterUnsupported", HVRCH_E_NOTFOUND},
    {"unknowHoster", HVRCH_E_NOTFOUND},
};

// The service's authentication codes come in several spellings; all share the first four letters.
bool is_auth_code(const char* code) {
    return strncmp(code, "auth", 4) == 0 || strncmp(code, "Auth", 4) == 0 ||
           strncmp(code, "AUTH", 4) == 0;
}

}  // namespace

int hvdl_service_error(const char* code) {
    if (code == NULL) return HVRCH_E_PROTOCOL;
    if (is_auth_code(code)) return HVRCH_E_AUTH;
    for (const hvdl_code_row& row : s_service_codes)
        if (strcmp(code, row.code) == 0) return row.rc;
    return HVRCH_E_PROTOCOL;
}

namespace {

// The envelope checks, on the document read from an answer (NULL when reading failed). The
// document is released on every failure; on success the caller owns it.
int envelope_of(hvdl_op* op, yyjson_doc* d, yyjson_doc** doc, yyjson_val** data) {
    auto free_doc = scope_exit([&] { yyjson_doc_free(d); });
    yyjson_val* root = yyjson_doc_get_root(d);
    if (!yyjson_is_obj(root))
        return hvdl_fail(op, HVRCH_E_PROTOCOL, "response is not a JSON object");
    yyjson_val* success = yyjson_obj_get(root, "success");
    if (!yyjson_is_bool(success))
        return hvdl_fail(op, HVRCH_E_PROTOCOL, "response has no success field");
    if (yyjson_get_bool(success)) {
        yyjson_val* value = yyjson_obj_get(root, "value");
        if (value == NULL) return hvdl_fail(op, HVRCH_E_PROTOCOL, "success response has no value");
        *doc = d;
        *data = value;
        d = NULL;
        return HVRCH_OK;
    }
    // Both texts live in the document, which goes only once the message is written.
    const char* code = hvdl_or_empty(yyjson_get_str(yyjson_obj_get(root, "error")));
    const char* text = hvdl_or_empty(yyjson_get_str(yyjson_obj_get(root, "error_description")));
    return hvdl_fail(op, hvdl_service_error(code), "Debrid-Link error %s: %s",
                     *code ? code : "(no code)", *text ? text : "(no message)");
}

// Read to the end of its root value, yyjson starts with a small value store and grows it by half
// whenever it fills up. This allocator hands it a first store sized from the answer instead, so
// that an answer is usually read with one allocation and no copies; a denser one grows it on.
struct hvdl_store {
    size_t first;  // bytes the first store gets at least
    void* block;   // that store, while it lives
    size_t cap;    // its size
    char* room;    // the caller's room after this record, where a first store that fits goes
    size_t room_n;
};

void* store_malloc(void* ctx, size_t size) {
    hvdl_store* st = (hvdl_store*)ctx;
    size_t n = size > st->first ? size : st->first;
    st->first = 0;
    bool in_room = st->block == NULL && n <= st->room_n;
    void* p = in_room ? st->room : malloc(n);
    if (p != NULL && st->block == NULL) {
        st->block = p;
        st->cap = in_room ? st->room_n : n;
    }
    return p;
}

void* store_realloc(void* ctx, void* ptr, size_t old_size, size_t size) {
    hvdl_store* st = (hvdl_store*)ctx;
    if (ptr != NULL && ptr == st->block && size <= st->cap) return ptr;
    void* p;
    if (ptr != NULL && ptr == st->room) {
        // A store that outgrows the room moves to the heap; the room is never released.
        p = malloc(size);
        if (p != NULL) memcpy(p, ptr, old_size);
    } else {
        p = realloc(ptr, size);
    }
    if (p != NULL && ptr != NULL && ptr == st->block) {
        st->block = p;
        st->cap = size;
    }
    return p;
}

// The document keeps the allocator and releases its store with it, long after the read: the
// context lies at the start of the caller's room, which outlives the document.
void store_free(void* ctx, void* ptr) {
    if (ptr != ((hvdl_store*)ctx)->room) free(ptr);
}

// True when nothing but JSON white space lies between `p` and `end`.
bool only_blanks(const char* p, const char* end) {
    for (; p < end; p++)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
    return true;
}

}  // namespace

int hvdl_parse_envelope(hvdl_op* op, const char* body, size_t len, yyjson_doc** doc,
                        yyjson_val** data) {
    *doc = NULL;
    *data = NULL;
    if (body == NULL || len == 0) return hvdl_fail(op, HVRCH_E_PROTOCOL, "empty response body");
    yyjson_doc* d;
    int rc = hvdl_json_read(op, body, len, 0, NULL, &d);
    if (rc != HVRCH_OK) return rc;
    return envelope_of(op, d, doc, data);
}

int hvdl_read_envelope(hvdl_op* op, hvdl_resp* r, char* area, yyjson_doc** doc, yyjson_val** data) {
    *doc = NULL;
    *data = NULL;
    if (r->body == NULL || r->len == 0)
        return hvdl_fail(op, HVRCH_E_PROTOCOL, "empty response body");
    // In place, the strings stay in the body instead of being copied next to it. Read to the
    // end of the root value, the reader does not size its value store from the length by its
    // fixed ratio, about three times what a listing needs; what follows the root value is
    // checked here instead. Service answers hold about one value per sixteen bytes or fewer,
    // and a value takes sixteen bytes in the store, hence the first store's size.
    // The store of a small answer, an account or a refusal, goes into the caller's room, after
    // the allocator's own record, which the document reaches until it is released.
    const size_t head = (sizeof(hvdl_store) + 15) & ~(size_t)15;
    hvdl_store* st = (hvdl_store*)(void*)area;
    *st = hvdl_store{r->len + 1024, NULL, 0, area + head, HVDL_ANSWER_AREA - head};
    const yyjson_alc alc = {store_malloc, store_realloc, store_free, st};
    yyjson_doc* d;
    int rc = hvdl_json_read(op, r->body, r->len, YYJSON_READ_INSITU | YYJSON_READ_STOP_WHEN_DONE,
                            &alc, &d);
    if (rc != HVRCH_OK) return rc;
    if (d != NULL && !only_blanks(r->body + yyjson_doc_get_read_size(d), r->body + r->len)) {
        yyjson_doc_free(d);
        d = NULL;
    }
    return envelope_of(op, d, doc, data);
}

// Unpaged listings answer with the bare array; paged ones wrap it in an object of their own,
// under "value" next to the paging members.
yyjson_val* hvdl_payload_list(yyjson_val* payload) {
    if (yyjson_is_arr(payload)) return payload;
    yyjson_val* inner = yyjson_obj_get(payload, "value");
    return yyjson_is_arr(inner) ? inner : NULL;
}

// ---- Add-result and hosted-file records ---------------------------------------------------------

namespace {

// The hosted file's fields handed out at once. The record's own fields win; its first file fills
// in only when the record carries no link at all (an empty link still counts as one).
struct hvdl_hosted_fields {
    yyjson_val* url;
    yyjson_val* name;
    yyjson_val* size;
};

hvdl_hosted_fields hosted_fields(yyjson_val* h) {
    hvdl_hosted_fields f = {yyjson_obj_get(h, "downloadUrl"), yyjson_obj_get(h, "name"),
                            yyjson_obj_get(h, "size")};
    if (yyjson_is_str(f.url)) return f;
    yyjson_val* first = yyjson_arr_get_first(yyjson_obj_get(h, "files"));
    if (!yyjson_is_obj(first)) return f;
    yyjson_val* url = yyjson_obj_get(first, "downloadUrl");
    yyjson_val* name = yyjson_obj_get(first, "name");
    yyjson_val* size = yyjson_obj_get(first, "size");
    if (yyjson_is_str(url)) f.url = url;
    if (yyjson_is_str(name) && !yyjson_is_str(f.name)) f.name = name;
    if (yyjson_is_int(size) && !yyjson_is_int(f.size)) f.size = size;
    return f;
}

// {"Files":[<payload>]}: the record itself, or the whole array the service answered with.
// The payload is the record (an object) or an array whose first element is.
void write_added(yyjson_val* payload, hvdl_buf* b) {
    hvdl_buf_adds(b, "{\"Files\":[");
    hvdl_buf_json_val(b, payload);
    hvdl_buf_adds(b, "]}");
}

// Hands out the fields the caller asked for. Returns -1, with no text handed out, when memory
// ran out.
int pick_hosted(const hvdl_hosted_fields& f, char** iurl, char** iname, long long* isize) {
    if (iurl != NULL && hvdl_str_present(f.url) && !hvdl_str_copy(f.url, iurl)) return -1;
    if (iname != NULL && !hvdl_str_copy(f.name, iname)) {
        if (iurl != NULL) {
            free(*iurl);
            *iurl = NULL;
        }
        return -1;
    }
    if (isize != NULL && yyjson_is_int(f.size)) *isize = yyjson_get_sint(f.size);
    return 0;
}

}  // namespace

int hvdl_parse_added(hvdl_op* op, const char* body, size_t len, char** added_json, char** iurl,
                     char** iname, long long* isize) {
    *added_json = NULL;
    if (iurl != NULL) *iurl = NULL;
    if (iname != NULL) *iname = NULL;
    if (isize != NULL) *isize = -1;
    yyjson_doc* doc;
    yyjson_val* payload;
    int rc = hvdl_parse_envelope(op, body, len, &doc, &payload);
    if (rc != HVRCH_OK) return rc;
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    yyjson_val* h = yyjson_is_arr(payload) ? yyjson_arr_get_first(payload) : payload;
    if (!yyjson_is_obj(h))
        return hvdl_fail(op, HVRCH_E_PROTOCOL, "downloader/add returned no hosted file");
    if (!hvdl_str_present(yyjson_obj_get(h, "id")))
        return hvdl_fail(op, HVRCH_E_PROTOCOL, "downloader/add returned no hosted-file id");
    hvdl_buf text = {};
    auto free_text = scope_exit([&] { hvdl_buf_free(&text); });
    write_added(payload, &text);
    if (!hvdl_buf_ok(&text))
        return hvdl_fail(op, HVDL_E_NOMEM, "out of memory serialising the add result");
    if (pick_hosted(hosted_fields(h), iurl, iname, isize) != 0) return hvdl_nomem(op);
    *added_json = text.p;
    text = hvdl_buf{};
    return HVRCH_OK;
}

// ---- Entries handed back by the host -----------------------------------------------------------

int hvdl_entry_link(hvdl_op* op, const char* entry_json, char** link) {
    *link = NULL;
    if (entry_json == NULL) return hvdl_fail(op, HVRCH_E_CONFIG, "entry is not a JSON object");
    yyjson_doc* doc;
    int rc = hvdl_json_read(op, entry_json, strlen(entry_json), 0, NULL, &doc);
    if (rc != HVRCH_OK) return rc;
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_obj(root)) return hvdl_fail(op, HVRCH_E_CONFIG, "entry is not a JSON object");
    // File items carry their link in "locator"; older or hand-made entries may carry only
    // "link" or "path", and folder items only "path".
    static const char* const keys[] = {"locator", "link", "path"};
    for (const char* key : keys) {
        yyjson_val* v = yyjson_obj_get(root, key);
        if (!hvdl_str_present(v)) continue;
        if (!hvdl_str_copy(v, link)) return hvdl_nomem(op);
        return HVRCH_OK;
    }
    return hvdl_fail(op, HVRCH_E_NOTFOUND, "entry has no locator/link/path");
}
