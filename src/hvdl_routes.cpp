// hvdl_routes: the table of the service's requests and the helpers that send them.
#include "hvdl_routes.h"
#include "hvdl_text.h"
#include "hvdl_wire.h"

#define HVDL_STR(x) HVDL_STR_(x)
#define HVDL_STR_(x) #x

// Indexed by hvdl_route_id. The seedbox is asked for whole: page and page size -1 mean all.
const hvdl_route hvdl_routes[] = {
    {"GET", "/account/infos", "account/infos", NULL, {}, 0},
    {"GET",
     "/downloader/list",
     "downloader/list",
     "page",
     {{"perPage", HVDL_STR(HVDL_PAGE_SIZE)}},
     1},
    {"GET", "/seedbox/list", "seedbox/list", NULL, {{"page", "-1"}, {"perPage", "-1"}}, 2},
    {"GET", "/seedbox/list", "seedbox/list", "ids", {}, 0},
    {"POST", "/downloader/add", "downloader/add", "url", {{"password", ""}}, 1},
    {"POST", "/seedbox/add", "seedbox/add", NULL, {}, 0},
};
static_assert(sizeof hvdl_routes / sizeof hvdl_routes[0] == HVDL_ROUTE_COUNT,
              "one row for every route, in the order of hvdl_route_id");

#define HVDL_URL_AREA 1024

static const hvdl_form s_empty_form = {"application/x-www-form-urlencoded", ""};

// Writes the whole request URL of `rt` into `url`; the session encoded the key once when it
// opened.
static int build_url(hvdl_op* op, const hvdl_route& rt, const char* arg, hvdl_buf* url) {
    hvdl_buf_adds(url, HVDL_BASE_URL);
    hvdl_buf_adds(url, rt.path);
    if (rt.arg != NULL) hvdl_buf_query(url, rt.arg, arg);
    for (size_t i = 0; i < rt.nfixed; i++) hvdl_buf_query(url, rt.fixed[i].key, rt.fixed[i].val);
    hvdl_buf_param(url, "apikey", op->sess->keyenc);
    return hvdl_buf_done(op, url);
}

int hvdl_send(hvdl_op* op, hvdl_route_id id, const char* arg, const hvdl_form* form, hvdl_resp* r) {
    const hvdl_route& rt = hvdl_routes[id];
    // Request URLs are a few hundred bytes; only a long argument sends one to the heap.
    char area[HVDL_URL_AREA];
    hvdl_buf url;
    hvdl_buf_on(&url, area, sizeof area);
    auto free_url = scope_exit([&] { hvdl_buf_free(&url); });
    int rc = build_url(op, rt, arg, &url);
    if (rc != HVRCH_OK) return rc;
    if (strcmp(rt.method, "GET") == 0) return hvdl_http(op, op->sess->io, url.p, r);
    if (form == NULL) form = &s_empty_form;
    return hvdl_http_post(op, op->sess->io, url.p, form->type, form->body, r);
}

int hvdl_request(hvdl_op* op, hvdl_route_id id, const char* arg, const hvdl_form* form,
                 hvdl_resp* r) {
    int rc = hvdl_send(op, id, arg, form, r);
    if (rc != HVRCH_OK) return rc;
    rc = hvdl_map_status(r->code);
    if (rc != HVRCH_OK) {
        int said = hvdl_http_msg(op, r->code, r->body, r->len, hvdl_routes[id].label);
        if (said != HVRCH_OK) rc = said;
        hvdl_resp_free(r);
    }
    return rc;
}

int hvdl_call(hvdl_op* op, hvdl_route_id id, const char* arg, hvdl_answer* a) {
    int rc = hvdl_request(op, id, arg, NULL, &a->resp);
    if (rc != HVRCH_OK) return rc;
    return hvdl_read_envelope(op, &a->resp, a->area, &a->doc, &a->data);
}
