// hvdl_redact: the key masked out of messages, and display copies of URLs.
#include <stdint.h>
#include <string.h>

#include "hvdl_redact.h"
#include "hvdl_text.h"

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
    size_t len = u[0] >= 0x80 ? hvdl_utf8_seq_len(u, 4) : 0;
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
