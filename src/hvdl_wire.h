// hvdl_wire.h: readers of the service's answers and of the entries the host hands back. Not
// installed.
#ifndef HVDL_LIB_WIRE_H
#define HVDL_LIB_WIRE_H

#include "hvdl_http.h"

// Reads a 2xx answer's envelope. On success the caller owns `*doc` and `*data` points into it.
int hvdl_parse_envelope(hvdl_op* op, const char* body, size_t len, yyjson_doc** doc,
                        yyjson_val** data);
// Room in which hvdl_read_envelope() keeps the document of a small answer.
#define HVDL_ANSWER_AREA 2048
// The same for a response of the HTTP layer, read in place: `*doc` then points into the body.
// `area`, HVDL_ANSWER_AREA bytes aligned to 16, holds the document when it fits. Both must
// outlive the document.
int hvdl_read_envelope(hvdl_op* op, hvdl_resp* r, char* area, yyjson_doc** doc, yyjson_val** data);
// The service error code table: "badToken" gives HVRCH_E_AUTH, and so on.
int hvdl_service_error(const char* code);
// The list inside a payload: the payload when it is an array, else its own array "value".
yyjson_val* hvdl_payload_list(yyjson_val* payload);
// The most records a listing takes from one answer.
#define HVDL_MAX_ROWS 65536

int hvdl_parse_added(hvdl_op* op, const char* body, size_t len, char** added_json, char** iurl,
                     char** iname, long long* isize);

int hvdl_entry_link(hvdl_op* op, const char* entry_json, char** link);

#endif  // HVDL_LIB_WIRE_H
