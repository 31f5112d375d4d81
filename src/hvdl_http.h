// hvdl_http.h: the request layer over the host's transport. Not installed.
#ifndef HVDL_LIB_HTTP_H
#define HVDL_LIB_HTTP_H

#include "hvdl_internal.h"

// One response, owned by the caller; release with hvdl_resp_free(). The body is followed by
// YYJSON_PADDING_SIZE zero bytes, so that it can be read in place.
struct hvdl_resp {
    int64_t code;
    char* body;
    size_t len;
};

#define HVDL_MAX_URL 8192

// Request functions return HVRCH_OK with a response in `r`, HVRCH_E_NETWORK when no response
// arrived, or HVDL_E_NOMEM when memory ran out.
int hvdl_http(hvdl_op* op, const halvex_io* io, const char* url, hvdl_resp* r);
int hvdl_http_post(hvdl_op* op, const halvex_io* io, const char* url, const char* content_type,
                   const char* body, hvdl_resp* r);
void hvdl_resp_free(hvdl_resp* r);
int hvdl_map_status(int64_t code);
// Writes the message for an answer whose status maps to a failure. Returns HVRCH_OK, or
// HVDL_E_NOMEM when the error body could not be read for that reason.
int hvdl_http_msg(hvdl_op* op, int64_t code, const char* body, size_t len, const char* what);
void hvdl_body_line(const char* body, char* out, size_t n);

#endif  // HVDL_LIB_HTTP_H
