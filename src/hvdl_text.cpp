// hvdl_text: the growable text buffer, its JSON writers and the heap text helpers.
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "hvdl_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- Text buffer -------------------------------------------------------------------------------

static const size_t s_first_cap = 256;
static const size_t s_max_cap = (size_t)1 << (sizeof(size_t) * 8 - 1);

// Marks the buffer failed. Its text stays as it was, and with no room left every later append
// reaches hvdl_buf_reserve(), which refuses it.
static bool buf_fail(hvdl_buf* b) {
    b->failed = true;
    b->cap = b->n;
    return false;
}

// Capacity starts at the first block and doubles, so that a long text costs few reallocations.
bool hvdl_buf_reserve(hvdl_buf* b, size_t k) {
    if (b->failed) return false;
    if (k > SIZE_MAX - b->n - 1) return buf_fail(b);
    size_t need = b->n + k + 1;
    if (need <= b->cap) return true;
    size_t c = b->cap ? b->cap : s_first_cap;
    while (c < need) {
        if (c >= s_max_cap) return buf_fail(b);
        c *= 2;
    }
    char* p = (char*)(b->borrowed ? malloc(c) : realloc(b->p, c));
    if (p == NULL) return buf_fail(b);
    if (b->borrowed) memcpy(p, b->p, b->n + 1);
    b->p = p;
    b->cap = c;
    b->borrowed = false;
    return true;
}

void hvdl_buf_on(hvdl_buf* b, char* area, size_t n) {
    *b = hvdl_buf{area, 0, n, false, true};
    area[0] = '\0';
}

void hvdl_buf_presize(hvdl_buf* b, size_t total) {
    if (b->p != NULL || b->failed) return;
    if (total == 0) total = 1;
    b->p = (char*)malloc(total);
    if (b->p == NULL) {
        buf_fail(b);
        return;
    }
    b->p[0] = '\0';
    b->cap = total;
}

char* hvdl_buf_release(hvdl_buf* b) {
    if (b->failed) {
        hvdl_buf_free(b);
        return NULL;
    }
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

void hvdl_buf_addf(hvdl_buf* b, const char* fmt, ...) {
    char area[512];
    va_list ap;
    va_start(ap, fmt);
    int w = vsnprintf(area, sizeof area, fmt, ap);
    va_end(ap);
    if (w < 0) {
        buf_fail(b);
        return;
    }
    if ((size_t)w < sizeof area) {
        hvdl_buf_add(b, area, (size_t)w);
        return;
    }
    char* heap = (char*)malloc((size_t)w + 1);
    if (heap == NULL) {
        buf_fail(b);
        return;
    }
    auto free_heap = scope_exit([&] { free(heap); });
    va_start(ap, fmt);
    vsnprintf(heap, (size_t)w + 1, fmt, ap);
    va_end(ap);
    hvdl_buf_add(b, heap, (size_t)w);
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
static void add_escape(hvdl_buf* b, unsigned char c) {
    switch (c) {
        case '"': hvdl_buf_add(b, "\\\"", 2); return;
        case '\\': hvdl_buf_add(b, "\\\\", 2); return;
        case '\t': hvdl_buf_add(b, "\\t", 2); return;
        case '\n': hvdl_buf_add(b, "\\n", 2); return;
        case '\r': hvdl_buf_add(b, "\\r", 2); return;
        default: break;
    }
    static const char hex[] = "0123456789abcdef";
    const char six[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
    hvdl_buf_add(b, six, 6);
}

// The length of the escape add_escape() writes for `c`.
static size_t escape_len(unsigned char c) {
    return c == '"' || c == '\\' || c == '\t' || c == '\n' || c == '\r' ? 2 : 6;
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

void hvdl_buf_json_str(hvdl_buf* b, const char* s) {
    if (s == NULL)
        hvdl_buf_add(b, "null", 4);
    else
        hvdl_buf_json_strn(b, s, strlen(s));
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

void hvdl_buf_json_strn(hvdl_buf* b, const char* s, size_t n) {
    const unsigned char* p = (const unsigned char*)s;
    // Most texts need no escape at all: they take one reservation, with their quotes, and one
    // pass. A length past any buffer asks for room no buffer has.
    const size_t k = n <= SIZE_MAX - 3 ? n + 2 : SIZE_MAX;
    if (k >= b->cap - b->n && !hvdl_buf_reserve(b, k)) return;
    char* w = b->p + b->n;
    w[0] = '"';
    size_t run = plain_run(p, n);
    memcpy(w + 1, p, run);
    b->n += run + 1;
    b->p[b->n] = '\0';
    p += run;
    n -= run;
    // Here the byte at `p` needs an escape, or the text has ended.
    while (n > 0 && *p != '\0') {
        add_escape(b, *p);
        p++;
        n--;
        run = plain_run(p, n);
        hvdl_buf_add(b, (const char*)p, run);
        p += run;
        n -= run;
    }
    hvdl_buf_add(b, "\"", 1);
}

size_t hvdl_json_strn_len(const char* s, size_t n, bool* as_is) {
    const unsigned char* p = (const unsigned char*)s;
    size_t len = 2;
    for (;;) {
        const size_t run = plain_run(p, n);
        len += run;
        p += run;
        n -= run;
        if (n == 0) return len;
        *as_is = false;
        if (*p == '\0') return len;
        len += escape_len(*p);
        p++;
        n--;
    }
}

void hvdl_buf_add_own(hvdl_buf* b, size_t off, size_t n) {
    if (off > b->n || n > b->n - off) {
        buf_fail(b);
        return;
    }
    if (!hvdl_buf_reserve(b, n)) return;
    memcpy(b->p + b->n, b->p + off, n);
    b->n += n;
    b->p[b->n] = '\0';
}

int hvdl_json_read(hvdl_op* op, const char* text, size_t len, yyjson_read_flag flg,
                   const yyjson_alc* alc, yyjson_doc** doc) {
    yyjson_read_err err;
    // yyjson_read() casts the constness away the same way; only an in-place read writes.
    *doc = yyjson_read_opts((char*)text, len, flg, alc, &err);
    if (*doc == NULL && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) return hvdl_nomem(op);
    return HVRCH_OK;
}

void hvdl_buf_json_val(hvdl_buf* b, yyjson_val* v) {
    char* text = yyjson_val_write(v, 0, NULL);
    if (text == NULL) {
        buf_fail(b);
        return;
    }
    hvdl_buf_adds(b, text);
    free(text);
}

void hvdl_buf_param(hvdl_buf* b, const char* key, const char* encoded) {
    const char* sep = (b->n > 0 && memchr(b->p, '?', b->n) != NULL) ? "&" : "?";
    hvdl_buf_add(b, sep, 1);
    hvdl_buf_adds(b, key);
    hvdl_buf_add(b, "=", 1);
    hvdl_buf_adds(b, encoded);
}

void hvdl_buf_query(hvdl_buf* b, const char* key, const char* val) {
    char* enc = halvex_percent_encode(hvdl_or_empty(val));
    if (enc == NULL) {
        buf_fail(b);
        return;
    }
    hvdl_buf_param(b, key, enc);
    free(enc);
}

void hvdl_buf_free(hvdl_buf* b) {
    if (b == NULL) return;
    if (!b->borrowed) free(b->p);
    *b = hvdl_buf{};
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
size_t hvdl_utf8_seq_len(const unsigned char* p, size_t left) {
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

void hvdl_utf8_clean(char* s) {
    if (s == NULL) return;
    unsigned char* p = (unsigned char*)s;
    size_t n = strlen(s);
    size_t w = 0;
    for (size_t i = 0; i < n;) {
        size_t k = hvdl_utf8_seq_len(p + i, n - i);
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

// The magnitude of `v`, which for the smallest value does not fit a long long.
static unsigned long long magnitude(long long v) {
    return v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
}

// The number of decimal digits of `u`: its bit length gives the count or one less (1233/4096
// is just above log10(2)), and one comparison tells which.
static size_t digit_count(unsigned long long u) {
    static const unsigned long long s_pow10[20] = {1ULL,
                                                   10ULL,
                                                   100ULL,
                                                   1000ULL,
                                                   10000ULL,
                                                   100000ULL,
                                                   1000000ULL,
                                                   10000000ULL,
                                                   100000000ULL,
                                                   1000000000ULL,
                                                   10000000000ULL,
                                                   100000000000ULL,
                                                   1000000000000ULL,
                                                   10000000000000ULL,
                                                   100000000000000ULL,
                                                   1000000000000000ULL,
                                                   10000000000000000ULL,
                                                   100000000000000000ULL,
                                                   1000000000000000000ULL,
                                                   10000000000000000000ULL};
    const unsigned long long x = u | 1;  // 0 has one digit, as 1 has
    const size_t bits = 64 - (size_t)__builtin_clzll(x);
    const size_t guess = (bits * 1233) >> 12;
    return guess + (x >= s_pow10[guess] ? 1 : 0);
}

size_t hvdl_decimal_len(long long v) { return (v < 0 ? 1 : 0) + digit_count(magnitude(v)); }

// Two digits a step halve the chain of divisions, each waiting on the one before: on a
// torrent's listing, where every file has a ten-digit size and little else costs, that is 4% to
// 5% of the listing's time, against one digit a step, measured side by side.
char* hvdl_decimal_put(char* w, long long v) {
    static const char s_pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    unsigned long long u = magnitude(v);
    char* const end = w + hvdl_decimal_len(v);
    char* p = end;
    for (; u >= 100; u /= 100) {
        p -= 2;
        memcpy(p, s_pairs + 2 * (u % 100), 2);
    }
    if (u >= 10) {
        p -= 2;
        memcpy(p, s_pairs + 2 * u, 2);
    } else {
        *--p = (char)('0' + u);
    }
    if (v < 0) w[0] = '-';
    return end;
}

// Appends `v` in decimal. Listings write one size per row, so this avoids a formatted append
// for each of them.
void hvdl_buf_decimal(hvdl_buf* b, long long v) {
    const size_t n = hvdl_decimal_len(v);
    if (n >= b->cap - b->n && !hvdl_buf_reserve(b, n)) return;
    b->n = (size_t)(hvdl_decimal_put(b->p + b->n, v) - b->p);
    b->p[b->n] = '\0';
}
