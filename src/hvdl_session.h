// hvdl_session.h: the session an operation holds with one account. Not installed.
#ifndef HVDL_LIB_SESSION_H
#define HVDL_LIB_SESSION_H

#include "hvdl_settings.h"

struct hvdl_sess {
    const halvex_io* io;
    const hvdl_cfg* cfg;
    const char* keyenc;  // the key, percent-encoded once for every request
    char* keycopy;       // the encoded copy, when the key needed one; else NULL
};

// Opens a session with the account of `cfg` over `io` and makes it the session of `op`.
int hvdl_sess_open(hvdl_op* op, hvdl_sess* s, const halvex_io* io, const hvdl_cfg* cfg);
void hvdl_sess_close(hvdl_sess* s);

#endif  // HVDL_LIB_SESSION_H
