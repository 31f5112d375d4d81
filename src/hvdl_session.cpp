// hvdl_session: the session, the requests the library sends to Debrid-Link, and the operations
// of one request each: account validation and stream resolution.
#include <stdlib.h>
#include <string.h>

#include "hvdl_http.h"
#include "hvdl_session.h"
#include "hvdl_text.h"
#include "hvdl_wire.h"

// ---- Session ---------------------------------------------------------------------------------

int hvdl_sess_open(hvdl_sess* s, const halvex_io* io, const hvdl_cfg* cfg, char* msg, size_t mn) {
    s->io = io;
    s->cfg = cfg;
    s->keyenc = halvex_percent_encode(cfg != NULL ? hvdl_or_empty(cfg->apikey) : "");
    if (s->keyenc == NULL) return hvdl_nomem(msg, mn);
    return HVRCH_OK;
}

void hvdl_sess_close(hvdl_sess* s) {
    free(s->keyenc);
    s->keyenc = NULL;
    s->io = NULL;
    s->cfg = NULL;
}

int hvdl_url_start(hvdl_buf* u, const hvdl_sess* s, const char* ep) {
    (void)s;  // every account talks to the same service
    if (hvdl_buf_adds(u, HVDL_BASE_URL) != 0) return -1;
    return hvdl_buf_adds(u, ep);
}

// ---- Request helpers -------------------------------------------------------------------------

int hvdl_check_status(hvdl_resp* r, const char* label, char* msg, size_t mn) {
    int rc = hvdl_map_status(r->code);
    if (rc != HVRCH_OK) {
        int said = hvdl_http_msg(r->code, r->body, r->len, label, msg, mn);
        if (said != HVRCH_OK) rc = said;
        hvdl_resp_free(r);
    }
    return rc;
}

int hvdl_add_key(hvdl_buf* u, const hvdl_sess* s) { return hvdl_buf_param(u, "apikey", s->keyenc); }

int hvdl_service_get(hvdl_sess* s, const char* url, const char* label, hvdl_resp* r, char* msg,
                     size_t mn) {
    int sent = hvdl_http(s->io, url, r, msg, mn);
    if (sent != 0) return hvdl_http_failure(sent);
    return hvdl_check_status(r, label, msg, mn);
}

int hvdl_listing_get(hvdl_sess* s, const char* path, const hvdl_param* q, size_t nq,
                     const char* label, hvdl_resp* r, char* msg, size_t mn) {
    hvdl_buf url = {};
    auto free_url = scope_exit([&] { hvdl_buf_free(&url); });
    int built = hvdl_url_start(&url, s, path);
    for (size_t i = 0; built == 0 && i < nq; i++) built = hvdl_buf_query(&url, q[i].key, q[i].val);
    if (built != 0 || hvdl_add_key(&url, s) != 0) return hvdl_nomem(msg, mn);
    return hvdl_service_get(s, url.p, label, r, msg, mn);
}

// ---- Account validation ----------------------------------------------------------------------

static const char s_account_url[] = HVDL_BASE_URL "/account/infos";

// A string member, or NULL when the member is no string or its text is empty.
static yyjson_val* shown_str(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return hvdl_str_present(v) ? v : NULL;
}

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
                         hvdl_buf_decimal(out, premium) != 0 || hvdl_buf_adds(out, "\"") != 0))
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
            hvdl_add_key(&url, s) != 0)
            return hvdl_nomem(msg, mn);
        int rc = hvdl_service_get(s, url.p, "account/infos", &r, msg, mn);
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
    if (write_account(out, id, email, name, premium) != 0) return hvdl_nomem(msg, mn);
    return HVRCH_OK;
}

// ---- Stream resolution -----------------------------------------------------------------------

int hvdl_do_stream(hvdl_sess* s, const char* link, hvdl_buf* out, char* msg, size_t mn) {
    (void)s;  // the listed item already carries its playable link
    if (link == NULL || *link == '\0')
        return hvdl_fail(msg, mn, HVRCH_E_NOTFOUND, "entry has no locator");
    if (hvdl_buf_adds(out, "{\"url\":") != 0 || hvdl_buf_json_str(out, link) != 0 ||
        hvdl_buf_adds(out, "}") != 0)
        return hvdl_nomem(msg, mn);
    return HVRCH_OK;
}
