// hvdl_account.h: the operations of one request at most: account validation and stream
// resolution. Not installed.
#ifndef HVDL_LIB_ACCOUNT_H
#define HVDL_LIB_ACCOUNT_H

#include "hvdl_text.h"

// Writes the account's details, with `id` as its identifier, into `out`.
int hvdl_do_validate(hvdl_op* op, const char* id, hvdl_buf* out);
// Writes the playable URL of a listed item whose link is `link` into `out`.
int hvdl_do_stream(hvdl_op* op, const char* link, hvdl_buf* out);

#endif  // HVDL_LIB_ACCOUNT_H
