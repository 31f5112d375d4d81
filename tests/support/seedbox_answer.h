// seedbox_answer.h: a torrent's files read from a whole 2xx answer of the service, the envelope
// first, as the torrent's folder reads them, for the tests and fuzz targets that hand the
// reader a body.
#ifndef SEEDBOX_ANSWER_H
#define SEEDBOX_ANSWER_H

#include "hvdl_wire.h"

inline int read_seedbox_answer(hvdl_op* op, const char* body, size_t len, hvdl_links* out) {
    *out = hvdl_links{};
    yyjson_doc* doc;
    yyjson_val* payload;
    int rc = hvdl_parse_envelope(op, body, len, &doc, &payload);
    if (rc != HVRCH_OK) return rc;
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    return hvdl_seedbox_files_of(op, payload, out);
}

#endif  // SEEDBOX_ANSWER_H
