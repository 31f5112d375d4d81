// hvdl_internal.h: routines shared by the library's modules. Not installed.
//
// Conventions: every fallible routine above the text toolkit returns an HVRCH_* result code and
// takes a message buffer `msg` of `mn` bytes as its last two arguments, into which it writes one
// NUL-terminated message (cut to fit) on failure. Text toolkit and HTTP functions return 0 or -1
// (or NULL). Heap texts come from malloc() and are released with free().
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

// Size of the message buffer every operation frame hands to the routines below.
#define HVDL_MSG_SIZE 768

// The service base URL; every request URL begins with it.
#define HVDL_BASE_URL "https://debrid-link.com/api/v2"

typedef pthread_mutex_t hvdl_lock_t;
#define HVDL_LOCK_INIT PTHREAD_MUTEX_INITIALIZER

// Writes a formatted message into `msg` (cut to `mn` bytes) and returns `code`.
__attribute__((format(printf, 4, 5))) static inline int fail(char* msg, size_t mn, int code,
                                                             const char* fmt, ...) {
    if (msg != NULL && mn > 0) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(msg, mn, fmt, ap);
        va_end(ap);
    }
    return code;
}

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

// A JSON string's text as the library reads it: its bytes up to the first NUL byte, which an
// escaped "\u0000" may put anywhere in it. Returns the text, with that length in `*len`, when `v`
// is a string, else NULL with `*len` 0. Every test for presence and every copy goes by this
// text, so a string that begins with a NUL is empty wherever it is read.
static inline const char* hvdl_str_text(yyjson_val* v, size_t* len) {
    const char* s = yyjson_get_str(v);
    *len = s != NULL ? strnlen(s, yyjson_get_len(v)) : 0;
    return s;
}

// True when `v` is a string whose text is not empty.
static inline bool hvdl_str_present(yyjson_val* v) {
    size_t n;
    return hvdl_str_text(v, &n) != NULL && n > 0;
}

// `s`, or "" for NULL.
static inline const char* hvdl_or_empty(const char* s) { return s != NULL ? s : ""; }

// ---- Text toolkit (hvdl_util) ----------------------------------------------------------------

// Growable NUL-terminated text. All zero is the empty buffer; capacity starts at 256 and doubles.
struct hvdl_buf {
    char* p;
    size_t n;
    size_t cap;
};

// Makes room for `k` more bytes and the NUL by the growth rule; the buffer is unchanged on
// failure. Returns 0 or -1.
int hvdl_buf_reserve(hvdl_buf* b, size_t k);
// Gives an empty buffer room for exactly `total` bytes, NUL included, when a writer knows
// roughly how much it will append; later appends grow it by doubling as usual.
int hvdl_buf_presize(hvdl_buf* b, size_t total);
// Hands the text over to the caller (NULL when nothing was appended), cut down to its length
// when it holds more than the first 256 bytes, and leaves the buffer empty.
char* hvdl_buf_release(hvdl_buf* b);

// Appends return 0, or -1 for a null buffer, an unrepresentable size or exhausted memory.
// Appends that fit the capacity are inlined: listings make several per row.
__attribute__((always_inline)) static inline int hvdl_buf_add(hvdl_buf* b, const char* s,
                                                              size_t n) {
    if (b == NULL) return -1;
    if (n >= b->cap - b->n && hvdl_buf_reserve(b, n) != 0) return -1;
    if (n > 0) memcpy(b->p + b->n, s, n);
    b->n += n;
    b->p[b->n] = '\0';
    return 0;
}
__attribute__((always_inline)) static inline int hvdl_buf_adds(hvdl_buf* b, const char* s) {
    return hvdl_buf_add(b, s, strlen(s));
}
__attribute__((format(printf, 2, 3))) int hvdl_buf_addf(hvdl_buf* b, const char* fmt, ...);
int hvdl_buf_json_str(hvdl_buf* b, const char* s);  // quoted and escaped; null gives null
// The same for a text of `n` bytes: like every text the service sends, it ends at its first
// NUL byte, even when `n` reaches past it.
int hvdl_buf_json_strn(hvdl_buf* b, const char* s, size_t n);
// Appends again the `n` bytes the buffer already holds at offset `off` (a text written twice).
int hvdl_buf_add_own(hvdl_buf* b, size_t off, size_t n);
// Reads the `len` bytes at `text` as one JSON document with the reader flags `flg` (with
// YYJSON_READ_INSITU the text must be writable and padded as yyjson asks) and the allocator
// `alc` (NULL: the heap). Returns HVRCH_OK with the document in `*doc`, which is NULL when the
// text is not JSON; or HVRCH_E_PROTOCOL with "out of memory" when the reader ran out of memory,
// which no caller may take for a malformed text.
int hvdl_json_read(const char* text, size_t len, yyjson_read_flag flg, const yyjson_alc* alc,
                   yyjson_doc** doc, char* msg, size_t mn);
int hvdl_buf_json_val(hvdl_buf* b, yyjson_val* v);  // compact JSON of a parsed value
int hvdl_buf_json_obj(hvdl_buf* b, yyjson_val* v);  // only for an object
int hvdl_buf_json_arr(hvdl_buf* b, yyjson_val* v);  // only for an array
int hvdl_buf_query(hvdl_buf* b, const char* key, const char* val);  // "?" or "&", key=encoded
void hvdl_buf_free(hvdl_buf* b);

char* hvdl_strdup(const char* s);
char* hvdl_strndup(const char* s, size_t n);
// Stores in `*out` a heap copy of the text of `v` (see hvdl_str_text), or NULL when `v` is no
// string. Returns -1 only when memory ran out: a reader then fails rather than hand out an
// answer that silently lacks a member the service sent.
static inline int hvdl_str_copy(yyjson_val* v, char** out) {
    size_t n;
    const char* s = hvdl_str_text(v, &n);
    *out = s != NULL ? hvdl_strndup(s, n) : NULL;
    return s != NULL && *out == NULL ? -1 : 0;
}
int hvdl_utf8_ok(const char* s, size_t n);
// Drops, in place, every byte of `s` that is not part of a well-formed UTF-8 sequence.
void hvdl_utf8_clean(char* s);
// Overwrites with asterisks, in place, every run of `s` that spells `key` (4 bytes or more) as a
// service or transport may echo it: in any letter case, with any byte percent-encoded in either
// hexadecimal case, split by invisible characters; and every such run of the key's first eight
// bytes or more, which a cut message leaves of it.
void hvdl_scrub(char* s, const char* key);

// True when `s` begins with the lower-case text `p`, letters of `s` compared as lower case.
static inline bool ci_prefix(const char* s, const char* p) {
    for (; *p; s++, p++) {
        char c = *s;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != *p) return false;
    }
    return true;
}

// Writes a display copy of `url` into `out` (`n` bytes): user information dropped, apikey
// values masked as "apikey=***".
void hvdl_redact_into(const char* url, char* out, size_t n);

// ---- HTTP request layer (hvdl_util) -----------------------------------------------------------

// One response, owned by the caller; release with hvdl_resp_free(). The body is followed by
// YYJSON_PADDING_SIZE zero bytes, so that it can be read in place.
struct hvdl_resp {
    int64_t code;
    char* body;
    size_t len;
};

#define HVDL_MAX_URL 8192

// Request functions return 0 with a response in `r`, or, with the reason in `msg`, -1 when no
// response arrived or HVDL_HTTP_NOMEM when memory ran out. hvdl_http_failure() gives the
// operation's result code for either.
#define HVDL_HTTP_NOMEM (-2)
// The error text by which the library's own fake transport says that it ran out of memory:
// recognised by its address, so that no host transport can say it by accident, and never
// released. A host transport has no such word; its failures stay network failures.
extern char hvdl_transport_nomem[];
static inline int hvdl_http_failure(int r) {
    return r == HVDL_HTTP_NOMEM ? HVRCH_E_PROTOCOL : HVRCH_E_NETWORK;
}
int hvdl_http(const halvex_io* io, const char* url, hvdl_resp* r, char* msg, size_t mn);
int hvdl_http_post(const halvex_io* io, const char* url, const char* content_type, const char* body,
                   hvdl_resp* r, char* msg, size_t mn);
int hvdl_http_auth(const halvex_io* io, const char* key, const char* url, hvdl_resp* r, char* msg,
                   size_t mn);
int hvdl_http_auth_delete(const halvex_io* io, const char* key, const char* url, hvdl_resp* r,
                          char* msg, size_t mn);
int hvdl_http_auth_post(const halvex_io* io, const char* key, const char* url,
                        const char* content_type, const char* body, hvdl_resp* r, char* msg,
                        size_t mn);
void hvdl_resp_free(hvdl_resp* r);
int hvdl_map_status(int64_t code);
// Writes the message for an answer whose status maps to a failure. Returns HVRCH_OK, or
// HVRCH_E_PROTOCOL with "out of memory" when the error body could not be read for that reason.
int hvdl_http_msg(int64_t code, const char* body, size_t len, const char* what, char* msg,
                  size_t mn);
void hvdl_body_line(const char* body, char* out, size_t n);
int auth_url(const char* base, const char* key, char** out);

// ---- Settings and session (parser in hvdl_util, session in hvdl_dialect) ----------------------

struct hvdl_cfg {
    char* apikey;
    char* agent;
    char* id;
};

#define HVDL_MAX_SETTINGS 1048576

int hvdl_cfg_parse(const char* settings_json, int creds, hvdl_cfg* c, char* msg, size_t mn);
void hvdl_cfg_free(hvdl_cfg* c);

struct hvdl_sess {
    const halvex_io* io;
    const hvdl_cfg* cfg;
    char* keyenc;
};

int hvdl_sess_open(hvdl_sess* s, const halvex_io* io, const hvdl_cfg* cfg, char* msg, size_t mn);
void hvdl_sess_close(hvdl_sess* s);
int url_start(hvdl_buf* u, const hvdl_sess* s, const char* ep);

// ---- Torrent sniffer (hvdl_util) and magnet test (hvdl_dialect) ------------------------------

int hvdl_sniff_torrent(const unsigned char* b, size_t n);
// 1 when the `n` bytes at `b` are one whole bencoded value, followed by nothing but white space;
// 0 for a value cut short, trailing bytes, or nesting deeper than HVDL_BENCODE_DEPTH.
#define HVDL_BENCODE_DEPTH 64
int hvdl_bencode_complete(const unsigned char* b, size_t n);
int hvdl_link_is_magnet(const char* link);
int is_hex32(const char* s, size_t n);

// ---- Wire records (hvdl_wire) -----------------------------------------------------------------

// Reads a 2xx answer's envelope. On success the caller owns `*doc` and `*data` points into it.
int hvdl_parse_envelope(const char* body, size_t len, yyjson_doc** doc, yyjson_val** data,
                        char* msg, size_t mn);
// The same for a response of the HTTP layer, read in place: `*doc` then points into the body,
// which must outlive it.
int hvdl_read_envelope(hvdl_resp* r, yyjson_doc** doc, yyjson_val** data, char* msg, size_t mn);
// The service error code table: "badToken" gives HVRCH_E_AUTH, and so on.
int hvdl_service_error(const char* code);
// The list inside a payload: the payload when it is an array, else its own array "value".
yyjson_val* hvdl_payload_list(yyjson_val* payload);
// Reads a 2xx answer's envelope and finds the list in its payload. On success the caller owns
// `*doc` and `*list` points into it; without a list the call fails with `no_list` (-5).
int hvdl_parse_list(const char* body, size_t len, yyjson_doc** doc, yyjson_val** list,
                    const char* no_list, char* msg, size_t mn);

struct hvdl_link {
    char* name;
    char* link;
    int64_t size;
    char* id;
};

struct hvdl_links {
    hvdl_link* v;
    size_t n;
    size_t cap;
};

#define HVDL_MAX_ROWS 65536

int hvdl_parse_seedbox_files(const char* body, size_t len, hvdl_links* out, int* nonempty,
                             char** torrent_json, char* msg, size_t mn);
void hvdl_links_free(hvdl_links* ls);

int hvdl_parse_added(const char* body, size_t len, char** added_json, char** iurl, char** iname,
                     long long* isize, char* msg, size_t mn);
int hvdl_parse_unlock(const char* body, size_t len, char** url, char** filename,
                      long long* filesize, char* msg, size_t mn);

int hvdl_entry_link(const char* entry_json, char** link, char* msg, size_t mn);

// ---- Account operations (hvdl_dialect) -------------------------------------------------------

int hvdl_do_validate(hvdl_sess* s, const char* id, hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_list_root(hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_list_downloader(hvdl_sess* s, hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_list_seedbox(hvdl_sess* s, hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_list_seedbox_item(hvdl_sess* s, const char* tid, hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_stream(hvdl_sess* s, const char* link, hvdl_buf* out, char* msg, size_t mn);

struct hvdl_dlcfg {
    char* link;
    int full_season;
    int season;
    int episode;
    int keep_instant_only;
};

#define HVDL_MAX_LINK 3072

int hvdl_dlcfg_parse(const char* config_json, hvdl_dlcfg* c, char* msg, size_t mn);
void hvdl_dlcfg_free(hvdl_dlcfg* c);
int hvdl_do_download(hvdl_sess* s, const char* config_json, int writes_allowed, hvdl_buf* out,
                     char* msg, size_t mn);
int hvdl_do_delete(hvdl_sess* s, const char* id, char* msg, size_t mn);

// ---- Season and episode parser (hvdl_season) --------------------------------------------------

int hvdl_season_episode(const char* filename, int* season, int* episode);

// ---- Handler record and frame (hvdl_handler) ---------------------------------------------------

extern const hvrch_handler hvdl_handler;

// Ends every operation: copies the success JSON of `ok` (or the error object of `msg`, with the
// key `key` masked) into `out` under the buffer contract and publishes the outcome.
// A success's JSON moves from `ok` into the thread's result slot, leaving `ok` empty.
int finish(int rc, hvdl_buf* ok, char* msg, const char* key, char* out, int cap);
// Copies `json` into `out` when it fits `cap` bytes; HVRCH_E_BUFFER otherwise.
int emit(const char* json, char* out, int cap);
// The same for a JSON text of known length `len`.
int emit_n(const char* json, size_t len, char* out, int cap);

// ---- Slots, transport selection (hvdl_exports) -----------------------------------------------

// The calling thread's library-owned texts. Created on first use and released, with every text
// in it, when the thread ends. NULL only when memory is exhausted.
struct hvdl_thread_texts {
    char* result;    // t_result: JSON of the last operation
    char* error;     // t_error: message of the last operation
    char* fake_ret;  // t_ret: last text returned by the fake's inspection calls
};
hvdl_thread_texts* hvdl_thread_texts_get(void);

// Replaces the calling thread's result and error slots with copies of `json` and, when `rc` is
// non-zero, `err` (each NULL reads as "").
void hvdl_publish(int rc, const char* err, const char* json);
// The same, but the result slot takes over the heap text `json` (NULL reads as "").
void hvdl_publish_take(int rc, const char* err, char* json);

// Copies the current transport into `*snap` under the transport lock and returns `snap`, or
// returns NULL when no transport is selected. Flat operations run on the copy, so a concurrent
// hvdl_set_io() never shows them a half-written record.
const halvex_io* hvdl_io_current(halvex_io* snap);

// ---- Transports (hvdl_io_fake, hvdl_io_curl) --------------------------------------------------

const halvex_io* hvdl_io_fake(void);
const halvex_io* hvdl_io_curl(void);  // NULL: this build has no built-in default transport

#endif  // HVDL_INTERNAL_H
