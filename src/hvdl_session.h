// hvdl_session.h: the session and the requests the library sends to Debrid-Link. Not installed.
#ifndef HVDL_LIB_SESSION_H
#define HVDL_LIB_SESSION_H

#include "hvdl_http.h"
#include "hvdl_settings.h"
#include "hvdl_text.h"

struct hvdl_sess {
    const halvex_io* io;
    const hvdl_cfg* cfg;
    char* keyenc;
};

int hvdl_sess_open(hvdl_sess* s, const halvex_io* io, const hvdl_cfg* cfg, char* msg, size_t mn);
void hvdl_sess_close(hvdl_sess* s);
int hvdl_url_start(hvdl_buf* u, const hvdl_sess* s, const char* ep);

// One query parameter of a listing request.
struct hvdl_param {
    const char* key;
    const char* val;
};

// Turns a non-2xx answer into its result code and message, releasing the response; a 2xx answer
// stays in `r` for the caller to read.
int hvdl_check_status(hvdl_resp* r, const char* label, char* msg, size_t mn);
// Appends the session's key to a request URL; the session encoded it once when it opened.
int hvdl_add_key(hvdl_buf* u, const hvdl_sess* s);
// GET of `url`, which already carries the key; HVRCH_OK leaves a 2xx answer in `r`.
int hvdl_service_get(hvdl_sess* s, const char* url, const char* label, hvdl_resp* r, char* msg,
                     size_t mn);
// Authenticated GET of the base URL, `path` and the `nq` query parameters.
int hvdl_listing_get(hvdl_sess* s, const char* path, const hvdl_param* q, size_t nq,
                     const char* label, hvdl_resp* r, char* msg, size_t mn);

// ---- Operations of one request each ----------------------------------------------------------

int hvdl_do_validate(hvdl_sess* s, const char* id, hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_stream(hvdl_sess* s, const char* link, hvdl_buf* out, char* msg, size_t mn);

#endif  // HVDL_LIB_SESSION_H
