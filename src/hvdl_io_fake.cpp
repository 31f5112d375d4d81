// The scripted fake transport: a halvex_io that answers from a table of routes instead of the
// network, so hosts and tests can drive every operation offline and inspect what was sent.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "hvdl_io.h"
#include "hvdl_text.h"
#include "hvdl_thread.h"

namespace {

// One scripted answer for one method on one whole URL.
struct route {
    char* method;
    char* url;
    char* body;
    char* err;
    char* last_body;
    int64_t code;
    int calls;
};

}  // namespace

// Routes keep their order of creation and only ever go all at once, on reset.
static route* g_r;
static int g_n;
static int g_cap;
static int g_total;
static char* g_last_url;
static hvdl_lock_t g_fl = HVDL_LOCK_INIT;

static const char s_marker[] = "apikey=QX-NOPE-77";
static const char s_rejected_body[] =
    "{\"success\":false,\"error\":\"badToken\",\"error_description\":\"Bad API key\"}";
static const char s_not_found[] = "The requested resource could not be found.";

static inline bool is_method(const char* m) {
    return m != NULL && (strcmp(m, "GET") == 0 || strcmp(m, "POST") == 0);
}

static inline route* find(const char* method, const char* url) {
    for (int i = 0; i < g_n; i++)
        if (strcmp(g_r[i].method, method) == 0 && strcmp(g_r[i].url, url) == 0) return &g_r[i];
    return NULL;
}

static bool grow_routes(void) {
    if (g_cap > INT_MAX / 2) return false;
    int cap = g_cap == 0 ? 32 : g_cap * 2;
    route* r = (route*)realloc(g_r, (size_t)cap * sizeof(route));
    if (r == NULL) return false;
    g_r = r;
    g_cap = cap;
    return true;
}

// Called with g_fl held. An existing route loses its answer but keeps its counters, so a
// test can re-script a route mid-run and still read how often it was hit.
static route* upsert(const char* method, const char* url) {
    route* r = find(method, url);
    if (r != NULL) {
        free(r->body);
        free(r->err);
        r->body = NULL;
        r->err = NULL;
        return r;
    }
    if (g_n == g_cap && !grow_routes()) return NULL;
    r = &g_r[g_n];
    memset(r, 0, sizeof *r);
    r->method = hvdl_strdup(method);
    r->url = hvdl_strdup(url);
    if (r->method == NULL || r->url == NULL) {
        free(r->method);
        free(r->url);
        return NULL;
    }
    g_n++;
    return r;
}

static void route_free(route* r) {
    free(r->method);
    free(r->url);
    free(r->body);
    free(r->err);
    free(r->last_body);
}

// Stores `copy` in the calling thread's return slot, dropping what the slot held, and returns
// the text the caller hands out.
static const char* keep_returned(char* copy) {
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    if (t == NULL) {
        free(copy);
        return "";
    }
    free(t->fake_ret);
    t->fake_ret = copy;
    return hvdl_or_empty(copy);
}

// Ends a request the fake has no memory left for: noted for the request layer, which reports
// out of memory; saying so needs no allocation.
static int answer_lost(void) {
    hvdl_nomem_note();
    return -1;
}

// Answers one request with g_fl held from the counting to the copy of the answer.
static int fake_do(const char* method, const char* url, const char* body, char** out_body,
                   int64_t* http_code, char** out_err) {
    *out_body = NULL;
    *out_err = NULL;
    *http_code = 0;
    if (url == NULL) {
        *out_err = hvdl_strdup("null url");
        return -1;
    }
    hvdl_locked lock(&g_fl);
    g_total++;
    free(g_last_url);
    g_last_url = hvdl_strdup(url);
    route* r = find(method, url);
    if (r == NULL && strstr(url, s_marker) != NULL) {
        // Without memory for the rejection's route the fake cannot answer it; a 404 instead
        // would tell the caller the key was fine.
        r = upsert(method, url);
        if (r == NULL) return answer_lost();
        r->code = 401;
        r->body = hvdl_strdup(s_rejected_body);
    }
    const char* answer = s_not_found;
    if (r == NULL) {
        *http_code = 404;
    } else {
        // A body the fake could not keep would mislead whoever inspects it later, so the
        // request fails instead of being answered without its record.
        if (body != NULL && body[0] != '\0') {
            char* kept = hvdl_strdup(body);
            if (kept == NULL) return answer_lost();
            free(r->last_body);
            r->last_body = kept;
        }
        r->calls++;
        if (r->err != NULL) {
            *out_err = hvdl_strdup(r->err);
            return *out_err != NULL ? -1 : answer_lost();
        }
        *http_code = r->code;
        answer = r->body;
    }
    *out_body = hvdl_strdup(answer);
    return *out_body != NULL ? 0 : answer_lost();
}

static int f_get(void* ctx, const char* url, char** out_body, int64_t* http_code, char** out_err) {
    (void)ctx;
    return fake_do("GET", url, NULL, out_body, http_code, out_err);
}

static int f_post(void* ctx, const char* url, const char* body, const char* content_type,
                  char** out_body, int64_t* http_code, char** out_err) {
    (void)ctx;
    (void)content_type;
    return fake_do("POST", url, hvdl_or_empty(body), out_body, http_code, out_err);
}

static void f_free(void* ctx, void* p) {
    (void)ctx;
    free(p);
}

static const halvex_io g_fake = {NULL, f_get, f_post, f_free};

const halvex_io* hvdl_io_fake(void) { return &g_fake; }

extern "C" HVDL_API void hvdl_fake_reset(void) {
    hvdl_locked lock(&g_fl);
    for (int i = 0; i < g_n; i++) route_free(&g_r[i]);
    free(g_r);
    g_r = NULL;
    g_n = 0;
    g_cap = 0;
    g_total = 0;
    free(g_last_url);
    g_last_url = NULL;
}

// The answer of a scripting call: HVRCH_OK when the text it had to copy was stored, else
// HVRCH_E_BUFFER, which is how scripting says that memory ran out.
static int scripted(const char* stored) { return stored != NULL ? HVRCH_OK : HVRCH_E_BUFFER; }

extern "C" HVDL_API int hvdl_fake_set(const char* method, const char* url, int http_code,
                                      const char* body) {
    if (!is_method(method) || url == NULL) return HVRCH_E_CONFIG;
    hvdl_locked lock(&g_fl);
    route* r = upsert(method, url);
    if (r == NULL) return scripted(NULL);
    r->code = http_code;
    r->body = hvdl_strdup(hvdl_or_empty(body));
    return scripted(r->body);
}

extern "C" HVDL_API int hvdl_fake_fail(const char* method, const char* url,
                                       const char* transport_error) {
    if (!is_method(method) || url == NULL) return HVRCH_E_CONFIG;
    hvdl_locked lock(&g_fl);
    route* r = upsert(method, url);
    if (r == NULL) return scripted(NULL);
    r->code = 0;
    r->err = hvdl_strdup(transport_error != NULL ? transport_error : "connection refused");
    return scripted(r->err);
}

extern "C" HVDL_API int hvdl_fake_calls(const char* method, const char* url) {
    hvdl_locked lock(&g_fl);
    if (url == NULL) return g_total;
    int sum = 0;
    for (int i = 0; i < g_n; i++)
        if (strcmp(g_r[i].url, url) == 0 && (method == NULL || strcmp(g_r[i].method, method) == 0))
            sum += g_r[i].calls;
    return sum;
}

extern "C" HVDL_API const char* hvdl_fake_last_body(const char* url) {
    char* copy = NULL;
    if (url != NULL) {
        hvdl_locked lock(&g_fl);
        route* r = find("POST", url);
        if (r != NULL && r->last_body != NULL) copy = hvdl_strdup(r->last_body);
    }
    return keep_returned(copy);
}

extern "C" HVDL_API const char* hvdl_fake_last_url(void) {
    char* copy;
    {
        hvdl_locked lock(&g_fl);
        copy = hvdl_strdup(hvdl_or_empty(g_last_url));
    }
    return keep_returned(copy);
}
