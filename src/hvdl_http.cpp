// hvdl_http: the request layer over the host's transport, and the messages of failed answers.
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "hvdl_http.h"
#include "hvdl_redact.h"
#include "hvdl_text.h"
#include "hvdl_thread.h"

// ---- HTTP request layer ------------------------------------------------------------------------

static const char* const s_form_type = "application/x-www-form-urlencoded";

static void resp_clear(hvdl_resp* r) {
    r->code = 0;
    r->body = NULL;
    r->len = 0;
}

// Hands one buffer back to the transport that allocated it.
static void release_buf(const halvex_io* io, char* p) {
    if (p == NULL) return;
    if (io->free_buf != NULL)
        io->free_buf(io->ctx, p);
    else
        free(p);
}

static bool can_get(const halvex_io* io) {
    return io != NULL && io->http_get != NULL && io->http_post != NULL;
}

static bool can_post(const halvex_io* io) { return io != NULL && io->http_post != NULL; }

static bool url_too_long(const char* url) { return strnlen(url, HVDL_MAX_URL + 1) > HVDL_MAX_URL; }

// The body of `len` bytes followed by the zero padding that lets the JSON reader parse it in
// place, in a buffer of the library's heap; NULL when memory ran out, the body then still the
// transport's. A body from the C library's heap grows where it lies, which usually moves
// nothing, where a copy would pass over the whole answer once more; a body of the transport's
// own allocator is copied and handed back.
static char* padded_body(const halvex_io* io, char* body, size_t len) {
    const size_t pad = YYJSON_PADDING_SIZE + 1;
    char* p;
    if (io->free_buf == NULL) {
        p = (char*)realloc(body, len + pad);
    } else {
        p = (char*)malloc(len + pad);
        if (p != NULL) {
            memcpy(p, body, len);
            release_buf(io, body);
        }
    }
    if (p != NULL) memset(p + len, 0, pad);
    return p;
}

// Turns what one transport call handed back into a response or a message, releasing every
// buffer the transport set exactly once.
static int take_answer(hvdl_op* op, const halvex_io* io, const char* method, const char* url,
                       int rc, char* body, int64_t code, char* err, hvdl_resp* r) {
    if (hvdl_nomem_take()) {
        release_buf(io, body);
        release_buf(io, err);
        return hvdl_nomem(op);
    }
    // An exchange that completed without a body is as good as none.
    if (rc != 0 || body == NULL) {
        char shown[512];
        char line[200];
        hvdl_redact_into(url, shown, sizeof shown);
        hvdl_body_line(err != NULL ? err : "transport failure", line, sizeof line);
        release_buf(io, body);
        release_buf(io, err);
        return hvdl_fail(op, HVRCH_E_NETWORK, "%s %s: %s", method, shown, line);
    }
    release_buf(io, err);
    size_t len = strlen(body);
    char* padded = len <= SIZE_MAX - YYJSON_PADDING_SIZE - 1 ? padded_body(io, body, len) : NULL;
    if (padded == NULL) {
        release_buf(io, body);
        return hvdl_nomem(op);
    }
    r->body = padded;
    r->len = len;
    r->code = code;
    return HVRCH_OK;
}

// What both methods settle before the transport is called: the layer's own refusals, and no
// out-of-memory note left by an earlier call made outside this layer.
static int begin_request(hvdl_op* op, bool usable, const char* url, hvdl_resp* r) {
    resp_clear(r);
    if (!usable) return hvdl_fail(op, HVRCH_E_NETWORK, "no transport");
    if (url_too_long(url)) return hvdl_fail(op, HVRCH_E_NETWORK, "request URL longer than 8 KiB");
    hvdl_nomem_take();
    return HVRCH_OK;
}

int hvdl_http(hvdl_op* op, const halvex_io* io, const char* url, hvdl_resp* r) {
    int rc = begin_request(op, can_get(io), url, r);
    if (rc != HVRCH_OK) return rc;
    char* body = NULL;
    int64_t code = 0;
    char* err = NULL;
    int sent = io->http_get(io->ctx, url, &body, &code, &err);
    return take_answer(op, io, "GET", url, sent, body, code, err, r);
}

int hvdl_http_post(hvdl_op* op, const halvex_io* io, const char* url, const char* content_type,
                   const char* body, hvdl_resp* r) {
    int rc = begin_request(op, can_post(io), url, r);
    if (rc != HVRCH_OK) return rc;
    char* answer = NULL;
    int64_t code = 0;
    char* err = NULL;
    int sent =
        io->http_post(io->ctx, url, hvdl_or_empty(body),
                      content_type != NULL ? content_type : s_form_type, &answer, &code, &err);
    return take_answer(op, io, "POST", url, sent, answer, code, err, r);
}

void hvdl_resp_free(hvdl_resp* r) {
    if (r == NULL) return;
    free(r->body);
    resp_clear(r);
}

int hvdl_map_status(int64_t code) {
    if (code >= 200 && code <= 299) return HVRCH_OK;
    if (code == 401 || code == 403) return HVRCH_E_AUTH;
    if (code == 404) return HVRCH_E_NOTFOUND;
    if (code == 429) return HVRCH_E_RATE;
    if (code >= 500 && code <= 599) return HVRCH_E_NETWORK;
    return HVRCH_E_PROTOCOL;
}

// Copies the service's "error" and "error_description" out of an error body, when it is a
// non-empty JSON object; both outputs stay as they are otherwise. Fails only when memory ran out.
static int read_service_error(hvdl_op* op, const char* body, size_t len, char* ecode, size_t cn,
                              char* desc, size_t dn) {
    yyjson_doc* doc;
    int rc = hvdl_json_read(op, body, len, 0, NULL, &doc);
    if (doc == NULL) return rc;
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_obj(root) || yyjson_obj_size(root) == 0) return HVRCH_OK;
    yyjson_val* e = yyjson_obj_get(root, "error");
    if (yyjson_is_str(e)) snprintf(ecode, cn, "%s", yyjson_get_str(e));
    yyjson_val* d = yyjson_obj_get(root, "error_description");
    if (yyjson_is_str(d)) snprintf(desc, dn, "%s", yyjson_get_str(d));
    return HVRCH_OK;
}

int hvdl_http_msg(hvdl_op* op, int64_t code, const char* body, size_t len, const char* what) {
    char ecode[64] = "";
    char desc[192] = "";
    int rc = body != NULL
                 ? read_service_error(op, body, len, ecode, sizeof ecode, desc, sizeof desc)
                 : HVRCH_OK;
    if (rc != HVRCH_OK) return rc;
    if (ecode[0] != '\0')
        hvdl_say(op, "%s: Debrid-Link error %s%s%s", what, ecode, desc[0] ? ": " : "", desc);
    else
        hvdl_say(op, "%s answered HTTP %" PRId64, what, code);
    return HVRCH_OK;
}

void hvdl_body_line(const char* body, char* out, size_t n) {
    if (out == NULL || n == 0) return;
    out[0] = '\0';
    if (body == NULL) return;
    while (*body == ' ' || *body == '\t' || *body == '\n' || *body == '\r') body++;
    size_t k = 0;
    while (k + 1 < n && body[k] != '\0' && body[k] != '\n' && body[k] != '\r') {
        out[k] = body[k];
        k++;
    }
    out[k] = '\0';
}
