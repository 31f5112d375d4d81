/* halvex-io.h: the transport record a host hands to HalvexPlayer handler plug-ins.
 *
 * A plug-in does no networking of its own. Every HTTP request it makes leaves through one
 * `halvex_io` record that the host implements: a GET, a POST with a text body, and a release
 * function for the buffers those two hand back. This header is plain C99 and may be included
 * from C and C++ alike.
 */
#ifndef HALVEX_IO_H
#define HALVEX_IO_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The host's HTTP transport.

    Call contract (what a plug-in relies on, and all it relies on):
    - Before each call the plug-in sets `*out_body` and `*out_err` to NULL and `*http_code` to 0.
      `ctx` is the record's own `ctx`, passed through unchanged. No argument is ever NULL, except
      `ctx` when the record's own is.
    - `url` is a NUL-terminated text of at most 8192 characters. For the service it is an
      absolute https URL, percent-encoded, whose query carries the account's API key as
      `apikey`: pass a URL through hvdl_redact() before it reaches a log. A plug-in may also
      fetch a link its user gave (the Debrid-Link plug-in does when the service refuses a link
      to add): such a `url` is the user's text as typed, an http or https URL with a host but
      otherwise unchecked, so a transport caps the body size, the total time and the redirects,
      and follows redirects only to https.
    - `http_post` receives a NUL-terminated `body` (never NULL, "" for no body) and a
      `content_type` (never NULL, "application/x-www-form-urlencoded" unless stated otherwise).
    - Return 0 when the exchange with the server completed, whatever its HTTP status, and set
      `*out_body` to a NUL-terminated copy of the response body ("" when empty) and `*http_code`
      to the status. Return non-zero when the request did not complete; `*out_err` may then
      describe the failure in one line (its first line reaches the user; it may stay NULL).
      0 without a body counts as a failure. A body set alongside a failure, or an error text
      alongside 0, is released unread.
    - Bodies travel as NUL-terminated text both ways: a body holding NUL bytes is cut at the first.
    - Every non-NULL `*out_body` and `*out_err` is released exactly once, through `free_buf` when
      it is set, otherwise with the C library's free() (so such buffers must come from malloc()).
      The plug-in keeps no pointer into them.
    - The plug-in sends no headers, time-outs or redirect rules: those are the transport's own.
    - Calls arrive on the host's own threads, several at once, and no plug-in lock is held
      while the transport runs; the transport must allow that or serialise inside itself.
    - A plug-in has no cancel call of its own: the transport cancels an operation by failing
      its request in flight and any later one (return non-zero, with an error text such as
      "cancelled"). The Debrid-Link plug-in then ends the operation without another request. */
typedef struct halvex_io {
    /** The transport's own context; never dereferenced or freed by the plug-in. May be NULL. It
        must stay valid for as long as the plug-in may call the record. */
    void* ctx;
    /** One GET request. Required. */
    int (*http_get)(void* ctx, const char* url, char** out_body, int64_t* http_code,
                    char** out_err);
    /** One POST request with a text body. Required. */
    int (*http_post)(void* ctx, const char* url, const char* body, const char* content_type,
                     char** out_body, int64_t* http_code, char** out_err);
    /** Releases one buffer returned by `http_get` or `http_post`. May be NULL: free() is used. */
    void (*free_buf)(void* ctx, void* p);
} halvex_io;

/** 1 when `c` is an RFC 3986 unreserved byte, else 0. Private to each including file. */
static inline int halvex_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

/** Percent-encodes `s` for use in a URL component: the RFC 3986 unreserved bytes (A-Z, a-z,
    0-9, "-", ".", "_", "~") stay, every other byte becomes "%" and two upper-case hexadecimal
    digits (a space gives "%20"). Returns a new text from malloc() that the caller releases with
    free(), or NULL when `s` is NULL or memory is exhausted. Pure; any thread.

    Defined in this header, private to each file that includes it. */
static inline char* halvex_percent_encode(const char* s) {
    static const char hex[] = "0123456789ABCDEF";
    const unsigned char* p;
    size_t len = 0;
    char* out;
    char* w;
    if (s == NULL) return NULL;
    for (p = (const unsigned char*)s; *p; p++) len += halvex_unreserved(*p) ? 1 : 3;
    out = (char*)malloc(len + 1);
    if (out == NULL) return NULL;
    w = out;
    for (p = (const unsigned char*)s; *p; p++) {
        unsigned char c = *p;
        if (halvex_unreserved(c)) {
            *w++ = (char)c;
        } else {
            *w++ = '%';
            *w++ = hex[c >> 4];
            *w++ = hex[c & 15];
        }
    }
    *w = '\0';
    return out;
}

#ifdef __cplusplus
}
#endif

#endif /* HALVEX_IO_H */
