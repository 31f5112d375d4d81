// hvdl_handler.h: the handler record and the frame every operation ends in. Not installed.
#ifndef HVDL_LIB_HANDLER_H
#define HVDL_LIB_HANDLER_H

#include "hvdl_text.h"

extern const hvrch_handler hvdl_handler;

// Ends every operation: copies the success JSON of `ok` (or the error object of `msg`, with the
// key `key` masked) into `out` under the buffer contract and publishes the outcome.
// A success's JSON moves from `ok` into the thread's result slot, leaving `ok` empty.
int hvdl_finish(int rc, hvdl_buf* ok, char* msg, const char* key, char* out, int cap);
// Copies `json` into `out` when it fits `cap` bytes; HVRCH_E_BUFFER otherwise.
int hvdl_emit(const char* json, char* out, int cap);
// The same for a JSON text of known length `len`.
int hvdl_emit_n(const char* json, size_t len, char* out, int cap);

#endif  // HVDL_LIB_HANDLER_H
