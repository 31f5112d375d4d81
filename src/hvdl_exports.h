// hvdl_exports.h: the per-thread result slots and the selected transport. Not installed.
#ifndef HVDL_LIB_EXPORTS_H
#define HVDL_LIB_EXPORTS_H

#include "hvdl_internal.h"

// The calling thread's library-owned texts. Created on first use and released, with every text
// in it, when the thread ends. NULL only when memory is exhausted.
struct hvdl_thread_texts {
    char* result;    // JSON of the last operation
    char* error;     // message of the last operation
    char* fake_ret;  // last text returned by the fake's inspection calls
};
hvdl_thread_texts* hvdl_thread_texts_get(void);

// Library code that runs inside a transport call and runs out of memory there notes it for the
// calling thread; the request layer takes the note when the call returns, so that the failure
// is reported as out of memory and not as a failed request. Neither call needs memory.
void hvdl_nomem_note(void);
// True, once, when the calling thread's note is set; clears it.
bool hvdl_nomem_take(void);

// Replaces the calling thread's result and error slots with copies of `json` and, when `rc` is
// non-zero, `err` (each NULL reads as "").
void hvdl_publish(int rc, const char* err, const char* json);
// The same, but the result slot takes over the heap text `json` (NULL reads as "").
void hvdl_publish_take(int rc, const char* err, char* json);

// Copies the current transport into `*snap` under the transport lock and returns `snap`, or
// returns NULL when no transport is selected. Flat operations run on the copy, so a concurrent
// hvdl_set_io() never shows them a half-written record.
const halvex_io* hvdl_io_current(halvex_io* snap);

#endif  // HVDL_LIB_EXPORTS_H
