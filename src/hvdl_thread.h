// hvdl_thread.h: what the library keeps for each calling thread between calls: the result and
// error slots, the text the fake's inspection calls return, the display copy of hvdl_redact()
// and the note of memory that ran out inside a transport call. Not installed.
//
// Every module may include this header; it includes nothing of the library but the public
// result codes, so that the state of a thread never pulls a module above it into a lower one.
#ifndef HVDL_LIB_THREAD_H
#define HVDL_LIB_THREAD_H

#include <stddef.h>

#include "hvrch.h"

// Room for the display copy of a URL that hvdl_redact() hands out.
#define HVDL_REDACT_AREA 2048

// The calling thread's library-owned texts. Created on first use and released, with every text
// in it, when the thread ends. NULL only when memory is exhausted.
struct hvdl_thread_texts {
    char* result;    // JSON of the last operation
    char* error;     // message of the last operation
    char* fake_ret;  // last text returned by the fake's inspection calls
    char redacted[HVDL_REDACT_AREA];
};
hvdl_thread_texts* hvdl_thread_texts_get(void);

// The calling thread's result JSON and error message, "" when there is none.
const char* hvdl_thread_result(void);
const char* hvdl_thread_error(void);
// Empties the calling thread's error slot.
void hvdl_thread_clear_error(void);

// Library code that runs inside a transport call and runs out of memory there notes it for the
// calling thread; the request layer takes the note when the call returns, so that the failure
// is reported as out of memory and not as a failed request. Neither call needs memory.
void hvdl_nomem_note(void);
// True, once, when the calling thread's note is set; clears it.
bool hvdl_nomem_take(void);

// Replaces the calling thread's result and error slots with copies of `json` and, when `rc` is
// not HVRCH_OK, `err` (each NULL reads as "").
void hvdl_publish(int rc, const char* err, const char* json);
// The same, but the result slot takes over the heap text `json` (NULL reads as "").
void hvdl_publish_take(int rc, const char* err, char* json);

#endif  // HVDL_LIB_THREAD_H
