// hvdl_wire.h: readers of the service's answers and of the entries the host hands back. Not
// installed.
#ifndef HVDL_LIB_WIRE_H
#define HVDL_LIB_WIRE_H

#include "hvdl_http.h"

// Reads a 2xx answer's envelope. On success the caller owns `*doc` and `*data` points into it.
int hvdl_parse_envelope(const char* body, size_t len, yyjson_doc** doc, yyjson_val** data,
                        char* msg, size_t mn);
// The same for a response of the HTTP layer, read in place: `*doc` then points into the body,
// which must outlive it.
int hvdl_read_envelope(hvdl_resp* r, yyjson_doc** doc, yyjson_val** data, char* msg, size_t mn);
// The service error code table: "badToken" gives HVRCH_E_AUTH, and so on.
int hvdl_service_error(const char* code);
// The list inside a payload: the payload when it is an array, else its own array "value".
yyjson_val* hvdl_payload_list(yyjson_val* payload);
// Reads a 2xx answer's envelope and finds the list in its payload. On success the caller owns
// `*doc` and `*list` points into it; without a list the call fails with `no_list` (-5).
int hvdl_parse_list(const char* body, size_t len, yyjson_doc** doc, yyjson_val** list,
                    const char* no_list, char* msg, size_t mn);

struct hvdl_link {
    char* name;
    char* link;
    int64_t size;
    char* id;
};

struct hvdl_links {
    hvdl_link* v;
    size_t n;
    size_t cap;
};

#define HVDL_MAX_ROWS 65536

int hvdl_parse_seedbox_files(const char* body, size_t len, hvdl_links* out, char* msg, size_t mn);
void hvdl_links_free(hvdl_links* ls);

int hvdl_parse_added(const char* body, size_t len, char** added_json, char** iurl, char** iname,
                     long long* isize, char* msg, size_t mn);

int hvdl_entry_link(const char* entry_json, char** link, char* msg, size_t mn);

#endif  // HVDL_LIB_WIRE_H
