// hvdl_internal.h: routines shared by the library's modules. Not installed.
//
// The failure convention: every routine that can fail takes the operation's context `op` first
// and returns HVRCH_OK, a negative HVRCH_E_* code, or HVDL_E_NOMEM when memory ran out; on
// failure it has written one NUL-terminated message (cut to fit) into the context's message
// area. A growable text buffer keeps its own failure instead: appends after one do nothing, and
// the writer checks the buffer once, when it is done (hvdl_buf_done). Helpers below the
// operations that have no message to give (copies, predicates, lookups) return false or NULL
// when memory ran out, and their caller reports it. Heap texts come from malloc() and are
// released with free().
#ifndef HVDL_INTERNAL_H
#define HVDL_INTERNAL_H

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <yyjson.h>

#include "halvex-io.h"
#include "hvrch.h"

#if !defined(YYJSON_VERSION_HEX) || YYJSON_VERSION_HEX != 0x000A00
#error "this library is built and tested against yyjson 0.10.0 exactly"
#endif

// ---- Small helpers ---------------------------------------------------------------------------

// Size of the message area of every operation context a frame makes.
#define HVDL_MSG_SIZE 768

// The service base URL; every request URL begins with it.
#define HVDL_BASE_URL "https://debrid-link.com/api/v2"

typedef pthread_mutex_t hvdl_lock_t;
#define HVDL_LOCK_INIT PTHREAD_MUTEX_INITIALIZER

struct hvdl_sess;

// One operation's context, made by the frame the operation runs in and handed to every routine
// that may fail on its behalf. Readers that need no account leave `sess` NULL.
struct hvdl_op {
    hvdl_sess* sess;  // the account the operation talks to, once its session is open
    char* msg;        // the message area: one message of at most `mn` bytes, NUL included
    size_t mn;
    bool writes;  // the host allows adding to the account
};

// Writes a formatted message into the context's message area, cut to fit; without an area, no
// message.
__attribute__((format(printf, 2, 0))) static inline void hvdl_vsay(hvdl_op* op, const char* fmt,
                                                                   va_list ap) {
    if (op->msg != NULL && op->mn > 0) vsnprintf(op->msg, op->mn, fmt, ap);
}
__attribute__((format(printf, 2, 3))) static inline void hvdl_say(hvdl_op* op, const char* fmt,
                                                                  ...) {
    va_list ap;
    va_start(ap, fmt);
    hvdl_vsay(op, fmt, ap);
    va_end(ap);
}

// Writes a formatted message into the context's message area and returns the failure `code`.
__attribute__((format(printf, 3, 4))) static inline int hvdl_fail(hvdl_op* op, int code,
                                                                  const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    hvdl_vsay(op, fmt, ap);
    va_end(ap);
    return code;
}

// The internal status of a routine that ran out of memory. It travels like a result code from
// the point of failure to the operation frame, which alone turns it into the result code a host
// sees; it never leaves the library.
#define HVDL_E_NOMEM (-100)

// Writes the message of memory that ran out and returns HVDL_E_NOMEM.
static inline int hvdl_nomem(hvdl_op* op) { return hvdl_fail(op, HVDL_E_NOMEM, "out of memory"); }

// The result code a host sees for a status: out of memory is a protocol failure to it.
static inline int hvdl_result_code(int rc) { return rc == HVDL_E_NOMEM ? HVRCH_E_PROTOCOL : rc; }

// Runs a callable when the enclosing scope ends, on every path.
template <class F>
struct hvdl_scope_guard {
    F f;
    ~hvdl_scope_guard() { f(); }
};
template <class F>
static inline hvdl_scope_guard<F> scope_exit(F f) {
    return hvdl_scope_guard<F>{f};
}

// Locks a library mutex for the enclosing scope.
struct hvdl_locked {
    hvdl_lock_t* m;
    explicit hvdl_locked(hvdl_lock_t* lock) : m(lock) { pthread_mutex_lock(m); }
    ~hvdl_locked() { pthread_mutex_unlock(m); }
    hvdl_locked(const hvdl_locked&) = delete;
    hvdl_locked& operator=(const hvdl_locked&) = delete;
};

// `s`, or "" for NULL.
static inline const char* hvdl_or_empty(const char* s) { return s != NULL ? s : ""; }

#endif  // HVDL_INTERNAL_H
