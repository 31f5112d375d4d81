// hvdl_text.h: the growable text buffer, its JSON writers and the heap text helpers. Not installed.
#ifndef HVDL_LIB_TEXT_H
#define HVDL_LIB_TEXT_H

#include "hvdl_internal.h"

// Growable NUL-terminated text. All zero is the empty buffer. A buffer that could not grow is
// failed for good: every later append does nothing, so a writer appends without checking and
// asks once, at the end, whether the whole text arrived (hvdl_buf_ok, hvdl_buf_done).
struct hvdl_buf {
    char* p;
    size_t n;
    size_t cap;  // a failed buffer has no room left, so that every append takes the slow path
    bool failed;
    bool borrowed;  // `p` is the caller's room (hvdl_buf_on), never the heap's
};

// Makes room for `k` more bytes and the NUL. Returns false, the buffer failed, when memory ran
// out or the size cannot be represented, or when the buffer had already failed.
bool hvdl_buf_reserve(hvdl_buf* b, size_t k);
// Starts an empty buffer in the caller's room of `n` bytes (at least 1), which must outlive it:
// a text that fits costs no heap call, and one that outgrows the room moves to the heap. Such a
// buffer is read in place and released with hvdl_buf_free(), never handed over.
void hvdl_buf_on(hvdl_buf* b, char* area, size_t n);
// Gives an empty buffer room for `total` bytes, NUL included, when a writer knows roughly how
// much it will append; a buffer that already holds text keeps its room.
void hvdl_buf_presize(hvdl_buf* b, size_t total);
// True when every append so far arrived whole.
static inline bool hvdl_buf_ok(const hvdl_buf* b) { return !b->failed; }
// Hands the text over to the caller (NULL when nothing was appended or the buffer failed),
// without the room it did not use, and leaves the buffer empty.
char* hvdl_buf_release(hvdl_buf* b);

// Appends that fit the room are inlined: listings make several per row.
__attribute__((always_inline)) static inline void hvdl_buf_add(hvdl_buf* b, const char* s,
                                                               size_t n) {
    if (n >= b->cap - b->n && !hvdl_buf_reserve(b, n)) return;
    if (n > 0) memcpy(b->p + b->n, s, n);
    b->n += n;
    b->p[b->n] = '\0';
}
__attribute__((always_inline)) static inline void hvdl_buf_adds(hvdl_buf* b, const char* s) {
    hvdl_buf_add(b, s, strlen(s));
}
__attribute__((format(printf, 2, 3))) void hvdl_buf_addf(hvdl_buf* b, const char* fmt, ...);
void hvdl_buf_json_str(hvdl_buf* b, const char* s);  // quoted and escaped; null gives null
// The same for a text of `n` bytes: like every text the service sends, it ends at its first
// NUL byte, even when `n` reaches past it.
void hvdl_buf_json_strn(hvdl_buf* b, const char* s, size_t n);
// The number of bytes hvdl_buf_json_strn() appends for the same text, quotes included. Clears
// `*as_is` unless they are the `n` bytes themselves between the quotes: none of them needs an
// escape or is a NUL. (The length alone cannot tell: the escapes before a NUL can make up for
// the bytes after it.)
size_t hvdl_json_strn_len(const char* s, size_t n, bool* as_is);
// Appends again the `n` bytes the buffer already holds at offset `off` (a text written twice).
void hvdl_buf_add_own(hvdl_buf* b, size_t off, size_t n);
void hvdl_buf_json_val(hvdl_buf* b, yyjson_val* v);  // compact JSON of a parsed value
// Appends one query parameter: "?" before the first one of the URL, "&" before any later one,
// then `key`, "=" and the value `encoded`, which is already percent-encoded.
void hvdl_buf_param(hvdl_buf* b, const char* key, const char* encoded);
// The same for a value `val` still to be encoded (NULL reads as "").
void hvdl_buf_query(hvdl_buf* b, const char* key, const char* val);
// Appends `v` in decimal.
void hvdl_buf_decimal(hvdl_buf* b, long long v);
// The number of bytes hvdl_buf_decimal() appends for `v`.
size_t hvdl_decimal_len(long long v);
// Writes `v` in decimal at `w`, which has room for hvdl_decimal_len(v) bytes, without a NUL, and
// returns the end of it: for a writer that has made room for a whole record at once.
char* hvdl_decimal_put(char* w, long long v);
void hvdl_buf_free(hvdl_buf* b);
// The end of a writer: HVRCH_OK when the whole text arrived, else out of memory.
static inline int hvdl_buf_done(hvdl_op* op, const hvdl_buf* b) {
    return hvdl_buf_ok(b) ? HVRCH_OK : hvdl_nomem(op);
}

// Reads the `len` bytes at `text` as one JSON document with the reader flags `flg` (with
// YYJSON_READ_INSITU the text must be writable and padded as yyjson asks) and the allocator
// `alc` (NULL: the heap). Returns HVRCH_OK with the document in `*doc`, which is NULL when the
// text is not JSON; or HVDL_E_NOMEM when the reader ran out of memory,
// which no caller may take for a malformed text.
int hvdl_json_read(hvdl_op* op, const char* text, size_t len, yyjson_read_flag flg,
                   const yyjson_alc* alc, yyjson_doc** doc);

char* hvdl_strdup(const char* s);
char* hvdl_strndup(const char* s, size_t n);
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

// Stores in `*out` a heap copy of the text of `v` (see hvdl_str_text), or NULL when `v` is no
// string. Returns false only when memory ran out: a reader then fails rather than hand out an
// answer that silently lacks a member the service sent.
static inline bool hvdl_str_copy(yyjson_val* v, char** out) {
    size_t n;
    const char* s = hvdl_str_text(v, &n);
    *out = s != NULL ? hvdl_strndup(s, n) : NULL;
    return s == NULL || *out != NULL;
}
// Length of the well-formed UTF-8 sequence at `p`, of which `left` bytes are readable, or 0 when
// none starts there.
size_t hvdl_utf8_seq_len(const unsigned char* p, size_t left);
// Drops, in place, every byte of `s` that is not part of a well-formed UTF-8 sequence.
void hvdl_utf8_clean(char* s);

// True when `s` begins with the lower-case text `p`, letters of `s` compared as lower case.
static inline bool ci_prefix(const char* s, const char* p) {
    for (; *p; s++, p++) {
        char c = *s;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != *p) return false;
    }
    return true;
}

#endif  // HVDL_LIB_TEXT_H
