// hvdl_session: the session an operation holds with one account.
#include <stdlib.h>

#include "hvdl_session.h"

int hvdl_sess_open(hvdl_op* op, hvdl_sess* s, const halvex_io* io, const hvdl_cfg* cfg) {
    s->io = io;
    s->cfg = cfg;
    s->keyenc = halvex_percent_encode(cfg != NULL ? hvdl_or_empty(cfg->apikey) : "");
    if (s->keyenc == NULL) return hvdl_nomem(op);
    op->sess = s;
    return HVRCH_OK;
}

void hvdl_sess_close(hvdl_sess* s) {
    free(s->keyenc);
    s->keyenc = NULL;
    s->io = NULL;
    s->cfg = NULL;
}
