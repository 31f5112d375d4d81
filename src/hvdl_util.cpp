// hvdl_util: the text toolkit, URL redaction, the HTTP request layer, the settings parser, the
// bencode walker and the torrent sniffer.
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "hvdl_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- Text buffer -------------------------------------------------------------------------------

static const size_t s_first_cap = 256;
static const size_t s_max_cap = (size_t)1 << (sizeof(size_t) * 8 - 1);

int hvdl_buf_reserve(hvdl_buf* b, size_t k) {
    if (k > SIZE_MAX - b->n - 1) return -1;
    size_t need = b->n + k + 1;
    if (need <= b->cap) return 0;
    size_t c = b->cap ? b->cap : s_first_cap;
    while (c < need) {
        if (c >= s_max_cap) return -1;
        c *= 2;
    }
    char* p = (char*)realloc(b->p, c);
    if (p == NULL) return -1;
    b->p = p;
    b->cap = c;
    return 0;
}

int hvdl_buf_presize(hvdl_buf* b, size_t total) {
    if (b == NULL || b->p != NULL) return -1;
    if (total == 0) total = 1;
    b->p = (char*)malloc(total);
    if (b->p == NULL) return -1;
    b->p[0] = '\0';
    b->cap = total;
    return 0;
}

char* hvdl_buf_release(hvdl_buf* b) {
    char* p = b->p;
    // A shrinking realloc gives the slack back; should even that fail, the text stays as it is.
    // The first block is as small as the buffer comes, and giving back part of it is not worth a
    // call.
    if (p != NULL && b->cap > s_first_cap && b->cap > b->n + 1) {
        char* cut = (char*)realloc(p, b->n + 1);
        if (cut != NULL) p = cut;
    }
    *b = hvdl_buf{};
    return p;
}

int hvdl_buf_addf(hvdl_buf* b, const char* fmt, ...) {
    char area[512];
    va_list ap;
    va_start(ap, fmt);
    int w = vsnprintf(area, sizeof area, fmt, ap);
    va_end(ap);
    if (w < 0) return -1;
    if ((size_t)w < sizeof area) return hvdl_buf_add(b, area, (size_t)w);
    char* heap = (char*)malloc((size_t)w + 1);
    if (heap == NULL) return -1;
    auto free_heap = scope_exit([&] { free(heap); });
    va_start(ap, fmt);
    vsnprintf(heap, (size_t)w + 1, fmt, ap);
    va_end(ap);
    return hvdl_buf_add(b, heap, (size_t)w);
}

// 1 for each byte that may not stand raw in a JSON string: the controls, DEL, the quotation mark
// and the backslash.
static const unsigned char s_needs_escape[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
};

// Appends the escape of one byte that needs one.
static int add_escape(hvdl_buf* b, unsigned char c) {
    switch (c) {
        case '"': return hvdl_buf_add(b, "\\\"", 2);
        case '\\': return hvdl_buf_add(b, "\\\\", 2);
        case '\t': return hvdl_buf_add(b, "\\t", 2);
        case '\n': return hvdl_buf_add(b, "\\n", 2);
        case '\r': return hvdl_buf_add(b, "\\r", 2);
        default: break;
    }
    static const char hex[] = "0123456789abcdef";
    const char six[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
    return hvdl_buf_add(b, six, 6);
}

// True when one of the eight bytes of `w` needs an escape. Each test is the exact "some byte is
// below n" or "some byte is zero" word trick, so no byte is missed.
static bool word_needs_escape(uint64_t w) {
    const uint64_t ones = 0x0101010101010101ULL;
    const uint64_t highs = 0x8080808080808080ULL;
    const uint64_t quote = w ^ (ones * '"');
    const uint64_t backslash = w ^ (ones * '\\');
    const uint64_t del = w ^ (ones * 0x7F);
    const uint64_t found = ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) |
                           ((backslash - ones) & ~backslash) | ((del - ones) & ~del);
    return (found & highs) != 0;
}

int hvdl_buf_json_str(hvdl_buf* b, const char* s) {
    if (s == NULL) return hvdl_buf_add(b, "null", 4);
    return hvdl_buf_json_strn(b, s, strlen(s));
}

#if defined(__SSE2__)
// Bit i set when byte i of the block needs an escape (a NUL among them).
static inline unsigned block_needs_escape(__m128i v) {
    // Bytes below 0x20, compared as signed after flipping the top bit.
    const __m128i control = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8((char)0x80)),
                                           _mm_set1_epi8((char)(0x20 ^ 0x80)));
    const __m128i marks = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    return (unsigned)_mm_movemask_epi8(_mm_or_si128(control, marks));
}

static inline __m128i block_at(const unsigned char* p) {
    return _mm_loadu_si128((const __m128i*)p);
}
#endif

// Length of the run at the start of the `n` bytes at `p` in which no byte needs an escape; it
// ends before the first byte that does, a NUL included.
static size_t plain_run(const unsigned char* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; n - i >= 16; i += 16) {
        unsigned hits = block_needs_escape(block_at(p + i));
        if (hits != 0) return i + (size_t)__builtin_ctz(hits);
    }
    // The last bytes of a longer text: one more block ending with the text, its bytes already
    // seen left out.
    if (i > 0 && i < n) {
        unsigned hits = block_needs_escape(block_at(p + n - 16)) >> (i - (n - 16));
        return hits != 0 ? i + (size_t)__builtin_ctz(hits) : n;
    }
#endif
    for (; n - i >= 8; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, sizeof w);
        if (word_needs_escape(w)) break;
    }
    while (i < n && !s_needs_escape[p[i]]) i++;
    return i;
}

// Copies the plain run at the start of the `n` bytes at `p` to `w`, which has room for `n`
// bytes, and returns its length. Texts of a block or more are copied a whole block at a time as
// they are scanned; what lands after the run is scratch for the caller to overwrite.
static size_t copy_plain_run(char* w, const unsigned char* p, size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        size_t i = 0;
        for (; n - i >= 16; i += 16) {
            const __m128i v = block_at(p + i);
            _mm_storeu_si128((__m128i*)(w + i), v);
            unsigned hits = block_needs_escape(v);
            if (hits != 0) return i + (size_t)__builtin_ctz(hits);
        }
        if (i == n) return n;
        const __m128i v = block_at(p + n - 16);
        _mm_storeu_si128((__m128i*)(w + n - 16), v);
        unsigned hits = block_needs_escape(v) >> (i - (n - 16));
        return hits != 0 ? i + (size_t)__builtin_ctz(hits) : n;
    }
#endif
    size_t run = plain_run(p, n);
    memcpy(w, p, run);
    return run;
}

int hvdl_buf_json_strn(hvdl_buf* b, const char* s, size_t n) {
    if (b == NULL) return -1;
    const unsigned char* p = (const unsigned char*)s;
    // Most texts need no escape at all: they take one reservation, with their quotes, and one
    // pass.
    if (n > SIZE_MAX - 3 || hvdl_buf_reserve(b, n + 2) != 0) return -1;
    char* w = b->p + b->n;
    w[0] = '"';
    size_t run = copy_plain_run(w + 1, p, n);
    b->n += run + 1;
    b->p[b->n] = '\0';
    p += run;
    n -= run;
    // Here the byte at `p` needs an escape, or the text has ended.
    while (n > 0 && *p != '\0') {
        if (add_escape(b, *p) != 0) return -1;
        p++;
        n--;
        run = plain_run(p, n);
        if (hvdl_buf_add(b, (const char*)p, run) != 0) return -1;
        p += run;
        n -= run;
    }
    return hvdl_buf_add(b, "\"", 1);
}

int hvdl_buf_add_own(hvdl_buf* b, size_t off, size_t n) {
    if (b == NULL || off > b->n || n > b->n - off || hvdl_buf_reserve(b, n) != 0) return -1;
    memcpy(b->p + b->n, b->p + off, n);
    b->n += n;
    b->p[b->n] = '\0';
    return 0;
}

int hvdl_json_read(const char* text, size_t len, yyjson_read_flag flg, const yyjson_alc* alc,
                   yyjson_doc** doc, char* msg, size_t mn) {
    yyjson_read_err err;
    // yyjson_read() casts the constness away the same way; only an in-place read writes.
    *doc = yyjson_read_opts((char*)text, len, flg, alc, &err);
    if (*doc == NULL && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    return HVRCH_OK;
}

int hvdl_buf_json_val(hvdl_buf* b, yyjson_val* v) {
    char* text = yyjson_val_write(v, 0, NULL);
    if (text == NULL) return -1;
    auto free_text = scope_exit([&] { free(text); });
    return hvdl_buf_adds(b, text);
}

int hvdl_buf_json_obj(hvdl_buf* b, yyjson_val* v) {
    if (!yyjson_is_obj(v)) return -1;
    return hvdl_buf_json_val(b, v);
}

int hvdl_buf_json_arr(hvdl_buf* b, yyjson_val* v) {
    if (!yyjson_is_arr(v)) return -1;
    return hvdl_buf_json_val(b, v);
}

int hvdl_buf_query(hvdl_buf* b, const char* key, const char* val) {
    char* enc = halvex_percent_encode(hvdl_or_empty(val));
    if (enc == NULL) return -1;
    auto free_enc = scope_exit([&] { free(enc); });
    const char* sep = (b->n > 0 && memchr(b->p, '?', b->n) != NULL) ? "&" : "?";
    if (hvdl_buf_add(b, sep, 1) != 0 || hvdl_buf_adds(b, key) != 0 ||
        hvdl_buf_add(b, "=", 1) != 0 || hvdl_buf_adds(b, enc) != 0)
        return -1;
    return 0;
}

void hvdl_buf_free(hvdl_buf* b) {
    if (b == NULL) return;
    free(b->p);
    b->p = NULL;
    b->n = 0;
    b->cap = 0;
}

// ---- Texts -------------------------------------------------------------------------------------

char* hvdl_strndup(const char* s, size_t n) {
    if (s == NULL || n == SIZE_MAX) return NULL;
    char* d = (char*)malloc(n + 1);
    if (d == NULL) return NULL;
    if (n > 0) memcpy(d, s, n);
    d[n] = '\0';
    return d;
}

char* hvdl_strdup(const char* s) {
    if (s == NULL) return NULL;
    return hvdl_strndup(s, strlen(s));
}

// Length of the well-formed UTF-8 sequence at `p`, of which `left` bytes are readable, or 0 when
// none starts there (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
static size_t utf8_seq_len(const unsigned char* p, size_t left) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t len;
    uint32_t cp, least;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (len > left) return 0;
    for (size_t k = 1; k < len; k++) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

int hvdl_utf8_ok(const char* s, size_t n) {
    const unsigned char* p = (const unsigned char*)s;
    for (size_t i = 0; i < n;) {
        size_t k = utf8_seq_len(p + i, n - i);
        if (k == 0) return 0;
        i += k;
    }
    return 1;
}

void hvdl_utf8_clean(char* s) {
    if (s == NULL) return;
    unsigned char* p = (unsigned char*)s;
    size_t n = strlen(s);
    size_t w = 0;
    for (size_t i = 0; i < n;) {
        size_t k = utf8_seq_len(p + i, n - i);
        if (k == 0) {
            i++;
            continue;
        }
        memmove(p + w, p + i, k);
        w += k;
        i += k;
    }
    p[w] = '\0';
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

static int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// ---- Message scrubbing -------------------------------------------------------------------------

// Messages are cut to fit their buffers (a transport's error line, a service's description, the
// message itself), so a key quoted near a cut survives only as its first bytes. Such a remnant
// is masked from eight bytes on. Shorter runs that begin like the key are ordinary text far more
// often than remnants ("rese" of "reset", "conn", "http"), and seven bytes or fewer still leave
// the rest of the key to be guessed; eight bytes equal to the key's first eight do not come
// about by chance. A key shorter than that is masked only whole.
static const size_t s_remnant_min = 8;

// The code point of the well-formed UTF-8 sequence of `len` bytes at `p`.
static uint32_t code_point(const unsigned char* p, size_t len) {
    static const unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = p[0] & lead_bits[len];
    for (size_t k = 1; k < len; k++) cp = (cp << 6) | (p[k] & 0x3F);
    return cp;
}

// True for the characters renderers draw as nothing, Unicode's default-ignorable code points:
// the soft hyphen, zero-width spaces and joiners, direction marks and controls, variation
// selectors, fillers and tags.
static bool is_invisible(uint32_t c) {
    return c == 0xAD || c == 0x34F || c == 0x61C || (c >= 0x115F && c <= 0x1160) ||
           (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

// Length of the invisible character at `p`, or 0 when none starts there.
static size_t invisible_len(const char* p) {
    const unsigned char* u = (const unsigned char*)p;
    // A sequence stops at the first byte that does not continue it, so the NUL ends the read.
    size_t len = u[0] >= 0x80 ? utf8_seq_len(u, 4) : 0;
    return len > 0 && is_invisible(code_point(u, len)) ? len : 0;
}

// Reads at `p` as many of the `k` bytes of `key` as stand there in a spelling the service may
// echo: each byte as it is or in the other letter case or, with `escapes`, as a %XX escape in
// either hexadecimal case, with invisible characters between them. Returns the number of the
// key's bytes read, with the end of the last one in `*end`.
static size_t key_run(const char* p, const char* key, size_t k, bool escapes, const char** end) {
    size_t got = 0;
    *end = p;
    while (got < k && *p != '\0') {
        // An invisible character the key itself holds next is one of its bytes.
        size_t skip = got > 0 ? invisible_len(p) : 0;
        if (skip > 0 && (k - got < skip || memcmp(p, key + got, skip) != 0)) {
            p += skip;
            continue;
        }
        int c = (unsigned char)*p;
        size_t used = 1;
        if (escapes && c == '%' && hex_value(p[1]) >= 0 && hex_value(p[2]) >= 0) {
            c = hex_value(p[1]) * 16 + hex_value(p[2]);
            used = 3;
        }
        if (lower(c) != lower((unsigned char)key[got])) break;
        p += used;
        got++;
        *end = p;
    }
    return got;
}

void hvdl_scrub(char* s, const char* key) {
    if (s == NULL || key == NULL) return;
    const size_t k = strlen(key);
    if (k < 4) return;
    const size_t least = k < s_remnant_min ? k : s_remnant_min;
    // Every run is measured on the text as it came, so that masking one never hides another
    // that overlaps it (the key "%252" encodes as "%25252", which holds it); a byte is starred
    // only once no run that could still start is read from it.
    const char* due = s;
    for (char* p = s; *p != '\0'; p++) {
        // Read plainly, "%" is a byte of its own; read as a server decodes, it begins an escape.
        for (int escapes = 0; escapes < 2; escapes++) {
            const char* end;
            if (key_run(p, key, k, escapes != 0, &end) < least || end <= due) continue;
            // A run that ends inside a character takes all of it, so the text stays UTF-8.
            while (((unsigned char)*end & 0xC0) == 0x80) end++;
            due = end;
        }
        if (p < due) *p = '*';
    }
}

// ---- URL redaction -----------------------------------------------------------------------------

// Query parameters whose values never appear in a display copy. Each is written in lower case
// with its "=", which is also how the masked parameter is spelt in the copy.
static const char* const s_keys[] = {
    "apikey=", "access_token=", "client_secret=", "password=", "token="};

// The schemes whose authority browsers find after any run of slashes and backslashes, even
// none at all ("https:/u:pw@h" and "https:///u:pw@h" both carry user information).
static const char* const s_web_schemes[] = {"http", "https", "ws", "wss", "ftp"};

static bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

static bool is_scheme_char(char c) {
    return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

static bool is_slash(char c) { return c == '/' || c == '\\'; }

// URL parsers (WHATWG's, which browsers and most HTTP clients follow, and Python's urllib)
// delete every tab, line feed and carriage return of a URL before they read it, wherever it
// stands. The redactor reads past them the same way, so that none of them can hide a scheme, an
// at sign or a secret name; the copy keeps them wherever it keeps the text around them.
static bool is_deleted(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// `p`, past the bytes a parser deletes there.
static const char* visible(const char* p) {
    while (is_deleted(*p)) p++;
    return p;
}

// The byte a parser reads after the one at `p`, which is not the text's end.
static const char* after(const char* p) { return visible(p + 1); }

// The byte at `s` (a visible one, not the end) as a server reads it in a parameter name, with a
// %XX escape decoded and a letter folded to lower case; `*next` receives where the name goes on.
static int name_byte(const char* s, const char** next) {
    int c = (unsigned char)*s;
    const char* hi = c == '%' ? after(s) : s;
    if (c == '%' && hex_value(*hi) >= 0 && hex_value(*after(hi)) >= 0) {
        c = hex_value(*hi) * 16 + hex_value(*after(hi));
        s = after(hi);
    }
    *next = after(s);
    return lower(c);
}

// Where the text goes on after the name and "=" of table entry `k` at `s`, however they are
// spelt there (any letter case, any byte percent-encoded), or NULL when `s` does not begin so.
static const char* spelt_end(const char* s, const char* k) {
    s = visible(s);
    for (; *k != '\0'; k++) {
        if (*s == '\0' || name_byte(s, &s) != (unsigned char)*k) return NULL;
    }
    return s;
}

// The table entry that names the parameter at `s`, or NULL; `*end` receives where its value
// begins.
static const char* masked_name(const char* s, const char** end) {
    s = visible(s);
    // Most parameters are told from every entry by their first byte.
    const int first = lower((unsigned char)*s);
    for (const char* k : s_keys)
        if ((first == k[0] || first == '%') && (*end = spelt_end(s, k)) != NULL) return k;
    return NULL;
}

// The ":" that ends the scheme which begins `url` (RFC 3986: a letter, then letters, digits,
// "+", "-" and "."), or NULL when `url` begins with none.
static const char* scheme_end(const char* url) {
    const char* p = visible(url);
    if (!is_alpha(*p)) return NULL;
    do p = after(p);
    while (is_scheme_char(*p));
    return *p == ':' ? p : NULL;
}

// True when the scheme from `url` to its `colon` is one of the web schemes, in any case.
static bool is_web_scheme(const char* url, const char* colon) {
    for (const char* w : s_web_schemes) {
        const char* p = visible(url);
        for (; *w != '\0' && p < colon && lower(*p) == *w; w++) p = after(p);
        if (*w == '\0' && p == colon) return true;
    }
    return false;
}

// Where the text that may hold user information starts in `url`, or NULL when the URL has no
// authority; `*skip_slashes` tells whether slashes there still come before the authority.
static const char* authority_at(const char* url, bool* skip_slashes) {
    const char* colon = scheme_end(url);
    if (colon != NULL) {
        *skip_slashes = is_web_scheme(url, colon);
        const char* rest = after(colon);
        if (*rest == '/' && *after(rest) == '/') return after(after(rest));
        return *skip_slashes ? rest : NULL;
    }
    // A scheme-relative reference ("//host/path") inherits its scheme, web or not.
    *skip_slashes = true;
    const char* p = visible(url);
    return is_slash(*p) && is_slash(*after(p)) ? after(after(p)) : NULL;
}

// The host within the authority text that starts at `auth`: past the last "@" before the first
// "/", "?" or "#" (past leading slashes first, when they do not end it), so user names and
// passwords are left behind. Without an "@" the text is kept as it is.
static const char* host_start(const char* auth, bool skip_slashes) {
    const char* from = auth;
    if (skip_slashes)
        while (is_slash(*from)) from = after(from);
    const char* end = from + strcspn(from, "/?#");
    const char* host = auth;
    for (const char* p = from; p < end; p++)
        if (*p == '@') host = p + 1;
    return host;
}

// A display copy written straight into the caller's buffer: what does not fit is dropped, so
// the copy never needs memory of its own.
struct redact_out {
    char* p;
    size_t room;  // bytes for text, the NUL aside
    size_t n;
};

static void put(redact_out* o, const char* s, size_t k) {
    size_t take = k < o->room - o->n ? k : o->room - o->n;
    memcpy(o->p + o->n, s, take);
    o->n += take;
}

// Parameters begin after "?", "&" or ";" (a separator some servers accept).
static void redact_build(const char* url, redact_out* o) {
    // Parsers also strip the C0 controls and blanks that lead a URL; the copy keeps them.
    const char* start = url;
    while (*start != '\0' && (unsigned char)*start <= 0x20) start++;
    const char* rest = url;
    bool skip_slashes = false;
    const char* auth = authority_at(start, &skip_slashes);
    if (auth != NULL) {
        put(o, url, (size_t)(auth - url));
        rest = host_start(auth, skip_slashes);
    }
    while (*rest) {
        size_t k = strcspn(rest, "?&;");
        put(o, rest, k);
        rest += k;
        if (*rest == '\0') return;
        put(o, rest, 1);
        rest++;
        const char* value;
        const char* name = masked_name(rest, &value);
        if (name == NULL) continue;
        put(o, name, strlen(name));
        put(o, "***", 3);
        rest = value + strcspn(value, "&#");
    }
}

void hvdl_redact_into(const char* url, char* out, size_t n) {
    if (n == 0) return;
    redact_out o = {out, n - 1, 0};
    if (url != NULL) redact_build(url, &o);
    out[o.n] = '\0';
}

// ---- HTTP request layer ------------------------------------------------------------------------

static const char* const s_form_type = "application/x-www-form-urlencoded";

static void resp_clear(hvdl_resp* r) {
    r->code = 0;
    r->body = NULL;
    r->len = 0;
}

// Hands one buffer back to the transport that allocated it.
static void release_buf(const halvex_io* io, char* p) {
    if (p == NULL) return;
    if (io->free_buf != NULL)
        io->free_buf(io->ctx, p);
    else
        free(p);
}

static bool can_get(const halvex_io* io) {
    return io != NULL && io->http_get != NULL && io->http_post != NULL;
}

static bool can_post(const halvex_io* io) { return io != NULL && io->http_post != NULL; }

static bool url_too_long(const char* url) { return strnlen(url, HVDL_MAX_URL + 1) > HVDL_MAX_URL; }

char hvdl_transport_nomem[] = "out of memory";

// Turns what one transport call handed back into a response or a message, releasing every
// buffer the transport set exactly once.
static int take_answer(const halvex_io* io, const char* method, const char* url, int rc, char* body,
                       int64_t code, char* err, hvdl_resp* r, char* msg, size_t mn) {
    if (err == hvdl_transport_nomem) {
        release_buf(io, body);
        return fail(msg, mn, HVDL_HTTP_NOMEM, "out of memory");
    }
    // An exchange that completed without a body is as good as none.
    if (rc != 0 || body == NULL) {
        char shown[512];
        char line[200];
        hvdl_redact_into(url, shown, sizeof shown);
        hvdl_body_line(err != NULL ? err : "transport failure", line, sizeof line);
        release_buf(io, body);
        release_buf(io, err);
        return fail(msg, mn, -1, "%s %s: %s", method, shown, line);
    }
    release_buf(io, err);
    size_t len = strlen(body);
    // The copy carries the zero padding that lets the JSON reader parse it in place.
    char* copy = len <= SIZE_MAX - YYJSON_PADDING_SIZE - 1
                     ? (char*)malloc(len + YYJSON_PADDING_SIZE + 1)
                     : NULL;
    if (copy != NULL) {
        memcpy(copy, body, len);
        memset(copy + len, 0, YYJSON_PADDING_SIZE + 1);
    }
    release_buf(io, body);
    if (copy == NULL) return fail(msg, mn, HVDL_HTTP_NOMEM, "out of memory");
    r->body = copy;
    r->len = len;
    r->code = code;
    return 0;
}

int hvdl_http(const halvex_io* io, const char* url, hvdl_resp* r, char* msg, size_t mn) {
    resp_clear(r);
    if (!can_get(io)) return fail(msg, mn, -1, "no transport");
    if (url_too_long(url)) return fail(msg, mn, -1, "request URL longer than 8 KiB");
    char* body = NULL;
    int64_t code = 0;
    char* err = NULL;
    int rc = io->http_get(io->ctx, url, &body, &code, &err);
    return take_answer(io, "GET", url, rc, body, code, err, r, msg, mn);
}

int hvdl_http_post(const halvex_io* io, const char* url, const char* content_type, const char* body,
                   hvdl_resp* r, char* msg, size_t mn) {
    resp_clear(r);
    if (!can_post(io)) return fail(msg, mn, -1, "no transport");
    if (url_too_long(url)) return fail(msg, mn, -1, "request URL longer than 8 KiB");
    char* answer = NULL;
    int64_t code = 0;
    char* err = NULL;
    int rc = io->http_post(io->ctx, url, hvdl_or_empty(body),
                           content_type != NULL ? content_type : s_form_type, &answer, &code, &err);
    return take_answer(io, "POST", url, rc, answer, code, err, r, msg, mn);
}

int hvdl_http_auth(const halvex_io* io, const char* key, const char* url, hvdl_resp* r, char* msg,
                   size_t mn) {
    if (!can_get(io)) return fail(msg, mn, -1, "no transport");
    char* full = NULL;
    if (auth_url(url, key, &full) != 0) return fail(msg, mn, HVDL_HTTP_NOMEM, "out of memory");
    auto free_full = scope_exit([&] { free(full); });
    return hvdl_http(io, full, r, msg, mn);
}

int hvdl_http_auth_delete(const halvex_io* io, const char* key, const char* url, hvdl_resp* r,
                          char* msg, size_t mn) {
    return hvdl_http_auth(io, key, url, r, msg, mn);
}

int hvdl_http_auth_post(const halvex_io* io, const char* key, const char* url,
                        const char* content_type, const char* body, hvdl_resp* r, char* msg,
                        size_t mn) {
    if (!can_post(io)) return fail(msg, mn, -1, "no transport");
    char* full = NULL;
    if (auth_url(url, key, &full) != 0) return fail(msg, mn, HVDL_HTTP_NOMEM, "out of memory");
    auto free_full = scope_exit([&] { free(full); });
    return hvdl_http_post(io, full, content_type, body, r, msg, mn);
}

void hvdl_resp_free(hvdl_resp* r) {
    if (r == NULL) return;
    free(r->body);
    resp_clear(r);
}

int hvdl_map_status(int64_t code) {
    if (code >= 200 && code <= 299) return HVRCH_OK;
    if (code == 401 || code == 403) return HVRCH_E_AUTH;
    if (code == 404) return HVRCH_E_NOTFOUND;
    if (code == 429) return HVRCH_E_RATE;
    if (code >= 500 && code <= 599) return HVRCH_E_NETWORK;
    return HVRCH_E_PROTOCOL;
}

// Copies the service's "error" and "error_description" out of an error body, when it is a
// non-empty JSON object; both outputs stay as they are otherwise. Fails only when memory ran out.
static int read_service_error(const char* body, size_t len, char* ecode, size_t cn, char* desc,
                              size_t dn, char* msg, size_t mn) {
    yyjson_doc* doc;
    int rc = hvdl_json_read(body, len, 0, NULL, &doc, msg, mn);
    if (doc == NULL) return rc;
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_obj(root) || yyjson_obj_size(root) == 0) return HVRCH_OK;
    yyjson_val* e = yyjson_obj_get(root, "error");
    if (yyjson_is_str(e)) snprintf(ecode, cn, "%s", yyjson_get_str(e));
    yyjson_val* d = yyjson_obj_get(root, "error_description");
    if (yyjson_is_str(d)) snprintf(desc, dn, "%s", yyjson_get_str(d));
    return HVRCH_OK;
}

int hvdl_http_msg(int64_t code, const char* body, size_t len, const char* what, char* msg,
                  size_t mn) {
    char ecode[64] = "";
    char desc[192] = "";
    if (body != NULL &&
        read_service_error(body, len, ecode, sizeof ecode, desc, sizeof desc, msg, mn) != HVRCH_OK)
        return HVRCH_E_PROTOCOL;
    if (ecode[0] != '\0')
        return fail(msg, mn, HVRCH_OK, "%s: Debrid-Link error %s%s%s", what, ecode,
                    desc[0] ? ": " : "", desc);
    return fail(msg, mn, HVRCH_OK, "%s answered HTTP %" PRId64, what, code);
}

void hvdl_body_line(const char* body, char* out, size_t n) {
    if (out == NULL || n == 0) return;
    out[0] = '\0';
    if (body == NULL) return;
    while (*body == ' ' || *body == '\t' || *body == '\n' || *body == '\r') body++;
    size_t k = 0;
    while (k + 1 < n && body[k] != '\0' && body[k] != '\n' && body[k] != '\r') {
        out[k] = body[k];
        k++;
    }
    out[k] = '\0';
}

int auth_url(const char* base, const char* key, char** out) {
    if (base == NULL || key == NULL || out == NULL) return -1;
    hvdl_buf u = {};
    auto free_url = scope_exit([&] { hvdl_buf_free(&u); });
    if (hvdl_buf_adds(&u, base) != 0 || hvdl_buf_query(&u, "apikey", key) != 0) return -1;
    *out = u.p;
    u = hvdl_buf{};
    return 0;
}

// ---- Settings parser ---------------------------------------------------------------------------

static bool is_trim_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Stores in `*out` a heap copy of `s` without the blanks around it, or NULL when nothing is
// left. Returns -1 only when memory ran out.
static int trimdup(const char* s, char** out) {
    *out = NULL;
    if (s == NULL) return 0;
    while (is_trim_byte(*s)) s++;
    size_t n = strlen(s);
    while (n > 0 && is_trim_byte(s[n - 1])) n--;
    if (n == 0) return 0;
    *out = hvdl_strndup(s, n);
    return *out != NULL ? 0 : -1;
}

// The member `key` of `root` as text: a string as it is, an integer in decimal (written into
// `tmp`), a boolean as "true" or "false"; NULL for anything else or when it is missing.
static const char* sval(yyjson_val* root, const char* key, char* tmp, size_t tn) {
    if (root == NULL || key == NULL || !yyjson_is_obj(root)) return NULL;
    yyjson_val* v = yyjson_obj_get(root, key);
    if (yyjson_is_str(v)) return yyjson_get_str(v);
    if (yyjson_is_bool(v)) return yyjson_get_bool(v) ? "true" : "false";
    if (yyjson_is_uint(v)) {
        snprintf(tmp, tn, "%llu", (unsigned long long)yyjson_get_uint(v));
        return tmp;
    }
    if (yyjson_is_sint(v)) {
        snprintf(tmp, tn, "%lld", (long long)yyjson_get_sint(v));
        return tmp;
    }
    return NULL;
}

// Stores in `*out` the trimmed value of `key`, else of `fallback` when that is given. A value
// that cannot be copied is an error, never a reason to fall back: that would send another key.
static int cfg_text(yyjson_val* root, const char* key, const char* fallback, char* tmp, size_t tn,
                    char** out) {
    if (trimdup(sval(root, key, tmp, tn), out) != 0) return -1;
    if (*out == NULL && fallback != NULL) return trimdup(sval(root, fallback, tmp, tn), out);
    return 0;
}

// Settings are a few hundred bytes at most in practice: read with `area` as the reader's memory,
// they cost no heap call. Larger ones, and any the area turns out too small for, use the heap.
static int read_settings(const char* text, size_t len, char* area, size_t n, yyjson_doc** doc,
                         char* msg, size_t mn) {
    size_t need = yyjson_read_max_memory_usage(len, 0);
    yyjson_alc alc;
    if (need != 0 && need <= n && yyjson_alc_pool_init(&alc, area, n)) {
        // The area running short is no lack of memory: the heap takes over.
        yyjson_read_err err;
        *doc = yyjson_read_opts((char*)text, len, 0, &alc, &err);
        if (*doc != NULL || err.code != YYJSON_READ_ERROR_MEMORY_ALLOCATION) return HVRCH_OK;
    }
    return hvdl_json_read(text, len, 0, NULL, doc, msg, mn);
}

int hvdl_cfg_parse(const char* settings_json, int creds, hvdl_cfg* c, char* msg, size_t mn) {
    c->apikey = NULL;
    c->agent = NULL;
    c->id = NULL;
    if (settings_json == NULL) return fail(msg, mn, HVRCH_E_CONFIG, "settings are NULL");
    size_t len = strnlen(settings_json, HVDL_MAX_SETTINGS + 1);
    if (len > HVDL_MAX_SETTINGS)
        return fail(msg, mn, HVRCH_E_CONFIG, "settings are larger than 1 MiB");
    char area[4096];
    yyjson_doc* doc;
    int rc = read_settings(settings_json, len, area, sizeof area, &doc, msg, mn);
    if (rc != HVRCH_OK) return rc;
    auto free_doc = scope_exit([&] { yyjson_doc_free(doc); });
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_obj(root))
        return fail(msg, mn, HVRCH_E_CONFIG, "settings are not a JSON object");
    char tmp[256];
    const char* rt = sval(root, "RuntimeType", tmp, sizeof tmp);
    if (rt != NULL && rt[0] != '\0' && strcmp(rt, "DEBRIDLINK") != 0)
        return fail(msg, mn, HVRCH_E_CONFIG,
                    "RuntimeType is \"%s\", this handler is \"DEBRIDLINK\"", rt);
    bool complete = false;
    auto drop_cfg = scope_exit([&] {
        if (!complete) hvdl_cfg_free(c);
    });
    if (cfg_text(root, "APIKey", "ClientSecret", tmp, sizeof tmp, &c->apikey) != 0 ||
        cfg_text(root, "CustomName", "ClientId", tmp, sizeof tmp, &c->agent) != 0 ||
        cfg_text(root, "ID", NULL, tmp, sizeof tmp, &c->id) != 0)
        return fail(msg, mn, HVRCH_E_PROTOCOL, "out of memory");
    if (creds && c->apikey == NULL) return fail(msg, mn, HVRCH_E_CONFIG, "APIKey is empty");
    complete = true;
    return HVRCH_OK;
}

void hvdl_cfg_free(hvdl_cfg* c) {
    if (c == NULL) return;
    free(c->apikey);
    free(c->agent);
    free(c->id);
    c->apikey = NULL;
    c->agent = NULL;
    c->id = NULL;
}

// ---- Bencode walker ----------------------------------------------------------------------------

// What a list or dictionary that is still open expects next.
enum bencode_slot : unsigned char { IN_LIST, DICT_KEY, DICT_VALUE };

static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Steps `*i` over the string "<length>:<bytes>" there. A length is never more than the bytes
// left, which also keeps it from overflowing.
static bool skip_string(const unsigned char* b, size_t n, size_t* i) {
    size_t j = *i, len = 0;
    if (j >= n || !is_digit(b[j])) return false;
    for (; j < n && is_digit(b[j]); j++) {
        size_t d = (size_t)(b[j] - '0');
        if (len > (n - d) / 10) return false;
        len = len * 10 + d;
    }
    if (j >= n || b[j] != ':' || len > n - j - 1) return false;
    *i = j + 1 + len;
    return true;
}

// Steps `*i` over the integer "i<digits>e" there. Leading zeros and "-0" pass: the walker tells
// a whole file from a cut one, and the service judges the rest.
static bool skip_integer(const unsigned char* b, size_t n, size_t* i) {
    size_t j = *i + 1;
    if (j < n && b[j] == '-') j++;
    size_t digits = j;
    while (j < n && is_digit(b[j])) j++;
    if (j == digits || j >= n || b[j] != 'e') return false;
    *i = j + 1;
    return true;
}

// Steps `*i` over the one whole value there, inside `around` lists and dictionaries already
// open; false when it is cut short, malformed, or would nest deeper than HVDL_BENCODE_DEPTH in
// all. One slot per open list or dictionary, so the walk needs neither recursion nor memory.
static bool skip_value(const unsigned char* b, size_t n, size_t* at, size_t around) {
    bencode_slot open[HVDL_BENCODE_DEPTH];
    const size_t room = HVDL_BENCODE_DEPTH - around;
    size_t depth = 0;
    size_t i = *at;
    for (;;) {
        if (i >= n) return false;
        bencode_slot* top = depth > 0 ? &open[depth - 1] : NULL;
        if (top != NULL && *top != DICT_VALUE && b[i] == 'e') {
            depth--;
            i++;
        } else if (top != NULL && *top == DICT_KEY) {
            if (!skip_string(b, n, &i)) return false;
            *top = DICT_VALUE;
            continue;
        } else if (b[i] == 'l' || b[i] == 'd') {
            if (depth == room) return false;
            open[depth++] = b[i] == 'l' ? IN_LIST : DICT_KEY;
            i++;
            continue;
        } else if (b[i] == 'i') {
            if (!skip_integer(b, n, &i)) return false;
        } else if (!skip_string(b, n, &i)) {
            return false;
        }
        // A whole value ended: the outermost one, or one inside a list or dictionary.
        if (depth == 0) break;
        if (open[depth - 1] == DICT_VALUE) open[depth - 1] = DICT_KEY;
    }
    *at = i;
    return true;
}

int hvdl_bencode_complete(const unsigned char* b, size_t n) {
    if (b == NULL) return 0;
    size_t i = 0;
    if (!skip_value(b, n, &i, 0)) return 0;
    while (i < n && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r')) i++;
    return i == n ? 1 : 0;
}

// ---- Torrent sniffer ---------------------------------------------------------------------------

// True when the `k`-byte token `tok` stands at `p`, with `left` bytes readable there.
static bool token_at(const unsigned char* p, size_t left, const char* tok, size_t k) {
    return left >= k && memcmp(p, tok, k) == 0;
}

// True when the `k` bytes at `p` are the text `word`.
static bool is_word(const unsigned char* p, size_t k, const char* word) {
    return k == strlen(word) && memcmp(p, word, k) == 0;
}

// True when the dictionary that begins the `n` bytes at `b` holds an "info" dictionary and a
// key that stands in for "announce" in torrents without one: "announce-list" (tiers of
// trackers) or "nodes" (a trackerless torrent's DHT nodes). Its entries are read in order up to
// the first one that is cut short or malformed; the keys read by then decide.
static bool has_info_and_other_trackers(const unsigned char* b, size_t n) {
    bool info = false, trackers = false;
    size_t i = 1;
    while (i < n && b[i] != 'e') {
        const size_t key_at = i;
        if (!skip_string(b, n, &i)) return false;
        const unsigned char* key = (const unsigned char*)memchr(b + key_at, ':', i - key_at) + 1;
        const size_t k = (size_t)(b + i - key);
        info = info || (is_word(key, k, "info") && i < n && b[i] == 'd');
        trackers = trackers || is_word(key, k, "announce-list") || is_word(key, k, "nodes");
        if (info && trackers) return true;
        if (!skip_value(b, n, &i, 1)) return false;
    }
    return false;
}

int hvdl_sniff_torrent(const unsigned char* b, size_t n) {
    if (b == NULL || n < 16 || b[0] != 'd') return 0;
    bool info = false, announce = false, length = false, path = false;
    for (size_t j = 0; j + 6 <= n; j++) {
        const unsigned char* p = b + j;
        size_t left = n - j;
        switch (p[0]) {
            case '4':
                info = info || token_at(p, left, "4:info", 6);
                path = path || token_at(p, left, "4:path", 6);
                break;
            case '6': length = length || token_at(p, left, "6:length", 8); break;
            case '8': announce = announce || token_at(p, left, "8:announce", 10); break;
            default: continue;
        }
        if (info && (announce || (length && path))) return 1;
    }
    return has_info_and_other_trackers(b, n) ? 1 : 0;
}
