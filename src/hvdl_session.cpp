// hvdl_session: the session an operation holds with one account.
#include <stdlib.h>

#include "hvdl_session.h"

// 1 for each byte that stands in a query as it is: the letters, the digits and "-._~", the bytes
// halvex_percent_encode() leaves alone. A table look-up a byte, where the test of each range and
// mark would cost several.
static const unsigned char s_unreserved[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0,
};

// True when some byte of `key` must be percent-encoded to stand in a query.
static bool needs_encoding(const char* key) {
    for (const unsigned char* p = (const unsigned char*)key; *p != '\0'; p++)
        if (!s_unreserved[*p]) return true;
    return false;
}

int hvdl_sess_open(hvdl_op* op, hvdl_sess* s, const halvex_io* io, const hvdl_cfg* cfg) {
    s->io = io;
    s->cfg = cfg;
    const char* key = cfg != NULL ? hvdl_or_empty(cfg->apikey) : "";
    // Keys are made of letters and digits: such a key is its own encoding and is not copied.
    s->keycopy = NULL;
    s->keyenc = key;
    if (needs_encoding(key)) {
        s->keycopy = halvex_percent_encode(key);
        if (s->keycopy == NULL) return hvdl_nomem(op);
        s->keyenc = s->keycopy;
    }
    op->sess = s;
    return HVRCH_OK;
}

void hvdl_sess_close(hvdl_sess* s) {
    free(s->keycopy);
    s->keycopy = NULL;
    s->keyenc = NULL;
    s->io = NULL;
    s->cfg = NULL;
}
