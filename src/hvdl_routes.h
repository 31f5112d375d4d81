// hvdl_routes.h: every request the library sends to Debrid-Link, named once, and the helpers
// that send them. Not installed.
#ifndef HVDL_LIB_ROUTES_H
#define HVDL_LIB_ROUTES_H

#include "hvdl_http.h"
#include "hvdl_session.h"
#include "hvdl_wire.h"

// The service hands the downloader store out this many links a page.
#define HVDL_PAGE_SIZE 50

enum hvdl_route_id {
    HVDL_ROUTE_ACCOUNT,          // the account's details
    HVDL_ROUTE_DOWNLOADER_LIST,  // one page of the downloader store
    HVDL_ROUTE_SEEDBOX_LIST,     // every torrent of the seedbox
    HVDL_ROUTE_SEEDBOX_TORRENT,  // the files of one torrent
    HVDL_ROUTE_DOWNLOADER_ADD,   // a link added to the downloader
    HVDL_ROUTE_SEEDBOX_ADD,      // a torrent file uploaded to the seedbox
    HVDL_ROUTE_COUNT
};

// One query member of a request.
struct hvdl_query {
    const char* key;
    const char* val;
};

// One request of the service. Its URL is the base URL and `path`, then the member `arg` with the
// value the operation gives (when the route has one), the fixed members, and the key last.
struct hvdl_route {
    const char* method;  // "GET" or "POST"
    const char* path;
    const char* label;  // names the request in messages
    const char* arg;    // NULL: the request carries no value of the operation's own
    hvdl_query fixed[2];
    size_t nfixed;
};

extern const hvdl_route hvdl_routes[];

// What a POST carries.
struct hvdl_form {
    const char* type;
    const char* body;
};

// Sends the request of route `id`, with `arg` as the value of its member `arg` and, for a POST,
// `form` (NULL: an empty form). HVRCH_OK leaves the answer, whatever its status, in `r`.
int hvdl_send(hvdl_op* op, hvdl_route_id id, const char* arg, const hvdl_form* form, hvdl_resp* r);
// The same, the status mapped: HVRCH_OK leaves a 2xx answer in `r`; a failed status gives its
// result code and message, the answer released.
int hvdl_request(hvdl_op* op, hvdl_route_id id, const char* arg, const hvdl_form* form,
                 hvdl_resp* r);
// A 2xx answer read as the service's envelope, in place: `doc` points into `resp`, and `data`
// is its payload; a small answer's document lies in `area`. Both are released when it goes out
// of scope.
struct hvdl_answer {
    hvdl_resp resp = {};
    yyjson_doc* doc = NULL;
    yyjson_val* data = NULL;
    alignas(16) char area[HVDL_ANSWER_AREA];
    hvdl_answer() = default;
    hvdl_answer(const hvdl_answer&) = delete;
    hvdl_answer& operator=(const hvdl_answer&) = delete;
    ~hvdl_answer() {
        yyjson_doc_free(doc);
        hvdl_resp_free(&resp);
    }
};

// GET of route `id` whose 2xx answer is then read into `*a`.
int hvdl_call(hvdl_op* op, hvdl_route_id id, const char* arg, hvdl_answer* a);

#endif  // HVDL_LIB_ROUTES_H
