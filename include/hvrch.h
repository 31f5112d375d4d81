/* hvrch.h: the Debrid-Link handler plug-in for HalvexPlayer hosts.
 *
 * A host loads libhalvex-halvexplayer-debrid-link-client, calls hvrch_get() and drives the four
 * operations of the record it returns, passing its own transport (see halvex-io.h) on every
 * call. The same operations are also exported as plain functions that use the transport chosen
 * with hvdl_set_io() or hvdl_use_fake(). The build's version is in hvdl_version.h, installed
 * beside this header; hvrch.h does not need it. The host guide (docs/host-guide.md), the other
 * notes, CHANGES.md and the example hosts (examples/) are installed in
 * share/doc/halvex_debrid_link/.
 *
 * Conventions shared by every operation (validate, list, stream_url, download):
 * - Settings. The account settings arrive as one JSON object text of at most 1 MiB
 *   (1,048,576 bytes): "RuntimeType" (absent, "" or exactly "DEBRIDLINK"), "APIKey" (else
 *   "ClientSecret"), "CustomName" (else "ClientId"), "ID" (echoed by validate), and since 1.1
 *   "Paging" (on when its text is exactly "true": JSON true or "true"; see list). Strings are
 *   trimmed of spaces, tabs, CR and LF; integers and true/false count as their text; null and
 *   other types count as absent; only the first member of a name counts. The settings are read
 *   first, before anything else but the yyjson release (below) is looked at:
 *     NULL                              HVRCH_E_CONFIG "settings are NULL"
 *     "", not JSON, not an object       HVRCH_E_CONFIG "settings are not a JSON object"
 *     over 1 MiB                        HVRCH_E_CONFIG "settings are larger than 1 MiB"
 *     another "RuntimeType"             HVRCH_E_CONFIG "RuntimeType is \"x\", this handler is ..."
 *     no key, or a key of blanks        HVRCH_E_CONFIG "APIKey is empty"
 *   Then the transport: a NULL one gives HVRCH_E_NETWORK "no transport".
 * - yyjson. The plug-in runs on yyjson 0.10.x. Unless it is built with yyjson linked in, it
 *   finds yyjson as libyyjson.so.0, the name every 0.x release shares, so a process that holds
 *   another release binds the plug-in to that one. Every operation then fails first, before
 *   its settings are read, with HVRCH_E_NOTSUPPORTED and a message naming both versions. The
 *   exports that read no JSON (the utilities, fixed facts, transport selection and the fake's
 *   scripting) keep working.
 * - Answers. On success the answer's JSON is copied, with its NUL, into `out` when it fits in
 *   `cap` bytes. When it does not fit, the call returns HVRCH_E_BUFFER, `out[0]` is NUL, the
 *   whole JSON waits in the calling thread's result slot (hvdl_result_json()), and
 *   hvdl_last_error() holds "output buffer too small": an operation's HVRCH_E_BUFFER is a
 *   success whose answer is in the slot. `out` NULL or `cap` <= 0 means "no buffer": the JSON
 *   goes to the result slot only.
 * - Failures. The call returns the failure's own code (never HVRCH_E_BUFFER) and, when `out` is
 *   given, writes {"error":"<message>"} into it, or only a NUL when that does not fit. The
 *   result slot then holds "", and the same message is in hvdl_last_error(): well-formed UTF-8,
 *   at most 767 bytes, written for the user. It may quote the service's own error texts as they
 *   came, line breaks and control characters included, so escape it before it reaches a
 *   terminal or a one-line field. The API key never appears in it: URLs show it as "***", and
 *   any other occurrence of a key of four bytes or more is overwritten with asterisks.
 * - Slots. Every operation replaces both of the calling thread's slots (result and message);
 *   each thread reads only its own.
 * - Threads and time. Every call runs on the caller's thread and blocks until its requests are
 *   done: no request for stream_url and the root listing, one for validate and the other
 *   listings (one page of the downloader store per call), up to three for download. The library never waits, retries or sleeps and sets no
 *   time-out, so a call takes at most its requests times the transport's own limit, plus the
 *   reading of the answers. Call it off a UI thread. Any number of threads may call at once. The
 *   library starts no threads and needs no initialisation or shutdown call.
 * - Cancelling. There is no cancel call: a host cancels by failing its transport (return
 *   non-zero from the request in flight and from any later one). A failed request ends the call
 *   at once with HVRCH_E_NETWORK and the transport's error text in the message; no later
 *   request is sent.
 *
 * Texts the library returns are never NULL and never freed by the host. They stay valid:
 *   constants: hvdl_version(), hvdl_runtime_type(), hvdl_base_url(), the record and its
 *     runtime_type: while the library is loaded;
 *   hvdl_result_json(), hvdl_last_error(): until the same thread's next operation: its next
 *     call of validate, list, stream_url or download, through the record or the flat exports.
 *     Every operation replaces both, one refused for its arguments included; no other call
 *     touches them;
 *   hvdl_redact(): until the same thread's next hvdl_redact();
 *   hvdl_fake_last_body(), hvdl_fake_last_url(): until the same thread calls either again.
 * None outlives the thread that received it or the loaded library: copy what you keep longer.
 *
 * Compatibility. The major version is the contract: the SONAME
 * libhalvex-halvexplayer-debrid-link-client.so.1 and the symbol version HVDL_1.0 of the exports
 * belong to major version 1. Within it, nothing below changes meaning: no export is removed or
 * changes its signature, the record keeps its layout and member order, result codes keep their
 * values, answer members keep their names, types and sentinels, and the ownership, lifetime and
 * thread rules stay. A minor version may add exports (under a new symbol version, such as
 * HVDL_1.1), answer members (ignore members you do not know) and settings members; a patch
 * version only fixes faults. Message texts may change in any version: decide on the code, show
 * the message. A host that loads the plug-in at run time checks that the major of
 * hvdl_version() is HVDL_VERSION_MAJOR. CHANGES.md lists every change by version.
 *
 * This header is plain C99 and may be included from C and C++ alike.
 */
#ifndef HVRCH_H
#define HVRCH_H

#include <stddef.h>
#include <stdint.h>

#include "halvex-io.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HVDL_BUILDING_LIBRARY)
#define HVDL_API __attribute__((visibility("default")))
#else
#define HVDL_API
#endif

/* Result codes. Every operation returns one of these; hvrch_code_name() names them.
 *
 * The HTTP status of an answer decides first: 2xx is read as the service's envelope, and only
 * there does the service's error code (its "error" beside "success":false) choose the code; in
 * any other answer that code is only quoted in the message. Beside each code: what leads to it,
 * then whether a host retries it. The library itself never retries. A code a host does not know
 * (a later minor version may add one) is a failure: show its message, do not retry. */
#define HVRCH_OK 0 /**< success (HTTP 2xx with "success":true) */
/** HTTP 401 or 403; service codes badToken, invalidToken, or any beginning with auth, Auth or
    AUTH. Never retried: the key was refused. */
#define HVRCH_E_AUTH -1
/** HTTP 404; service codes unknowH, unknowR, not_found, notFound, unknowId, and the unsupported
    hoster's unsupportedHoster, unSupportedHoster, hosterUnsupported, unknowHoster; no such
    folder; an entry without a link; a torrent no longer listed. Never retried. */
#define HVRCH_E_NOTFOUND -2
/** HTTP 429, or the account's limits: service codes freeAccount, needPremium, maxNode, maxLink,
    maxSeedbox. Only the transport sees which: after a 429 the refusal is temporary, so retry
    with a growing wait or as long as the answer's Retry-After asks (a 429 carried nothing out,
    so a download may be retried too); after a 2xx it is the account's limit: never retry, show
    the message. */
#define HVRCH_E_RATE -3
/** A request that failed in the transport, or HTTP 500 to 599: validate and list may be retried
    after a short wait; a download only when the transport knows its request never reached the
    service (a 5xx did reach it), since it could add the link twice. Also no transport, and a
    request URL over 8 KiB: never retried. */
#define HVRCH_E_NETWORK -4
/** Any other HTTP status (1xx, 3xx, the other 4xx, 600 and above, 0); any other service code,
    or none; an answer the library cannot use; memory exhausted; a link to add that serves no
    whole torrent file. Not retried on its own. */
#define HVRCH_E_PROTOCOL -5
/** hvdl_use_curl(): no built-in default transport in this build; every operation: the yyjson
    bound at run time is not 0.10.x. Never retried. */
#define HVRCH_E_NOTSUPPORTED -6
/** download() while writes are switched off: only after hvdl_allow_writes(1). */
#define HVRCH_E_REFUSED_WRITE -7
/** Settings, entry, download configuration or arguments rejected. Never retried. */
#define HVRCH_E_CONFIG -8
/** The success JSON did not fit the caller's buffer: a success, its answer in
    hvdl_result_json() (from hvdl_fake_set() and hvdl_fake_fail(): memory ran out). */
#define HVRCH_E_BUFFER -9

/** The name of result code `rc` as a constant text ("HVRCH_OK", "HVRCH_E_AUTH", ...), or
    "unknown result code" for any other value. Pure: needs no library call, never NULL, safe
    from any thread. Meant for logs and machine-readable reports; the human-readable message of
    a failed call is hvdl_last_error(). */
static inline const char* hvrch_code_name(int rc) {
    switch (rc) {
        case HVRCH_OK: return "HVRCH_OK";
        case HVRCH_E_AUTH: return "HVRCH_E_AUTH";
        case HVRCH_E_NOTFOUND: return "HVRCH_E_NOTFOUND";
        case HVRCH_E_RATE: return "HVRCH_E_RATE";
        case HVRCH_E_NETWORK: return "HVRCH_E_NETWORK";
        case HVRCH_E_PROTOCOL: return "HVRCH_E_PROTOCOL";
        case HVRCH_E_NOTSUPPORTED: return "HVRCH_E_NOTSUPPORTED";
        case HVRCH_E_REFUSED_WRITE: return "HVRCH_E_REFUSED_WRITE";
        case HVRCH_E_CONFIG: return "HVRCH_E_CONFIG";
        case HVRCH_E_BUFFER: return "HVRCH_E_BUFFER";
        default: return "unknown result code";
    }
}

/** The handler record. Constant for the life of the loaded library.

    Every operation takes the host's transport `io` for this call only (the library keeps no
    pointer to it; NULL gives HVRCH_E_NETWORK "no transport" once the settings are read), the
    settings JSON, the operation's own text, and the output buffer `out` of `cap` bytes, and
    follows the conventions at the top of this header. Through the record, "no buffer" turns
    every success into HVRCH_E_BUFFER with the JSON in the result slot. Each returns HVRCH_OK
    or a negative HVRCH_E_* code. The host guide lists every answer's members. */
typedef struct hvrch_handler {
    /** "DEBRIDLINK". */
    const char* runtime_type;
    /** The capability word, 47: bits 0, 1, 2, 3 and 5 set. The bits belong to the host's
        handler interface, which gives them their meaning; this plug-in attaches none of its own
        and tells nothing through them beyond the fixed value, which no call changes. Read it
        as the uint32_t it is (hvdl_caps() gives the same value as an int). */
    uint32_t caps;
    /** Checks the API key with one request; answers {"RuntimeType":"DEBRIDLINK","ID":...,
        "AccountEmail":...,"AccountName":...,"PremiumLeft":"<digits>"}. "ID" is the settings'
        "ID" ("" without one); the last three appear only when the service reports them.
        "PremiumLeft" is the premium time left in seconds, the service's count passed on as a
        string of decimal digits, so that no JSON reader rounds a 64-bit count ("0": none left;
        absent when the service gives none or a negative one). */
    int (*validate)(const halvex_io* io, const char* settings_json, char* out, int cap);
    /** Lists a folder as a JSON array of items. `folder_id` NULL or "" is the root (no
        request), "downloader" and "seedbox" are the two stores, "s<id>" is one torrent's files;
        anything else gives HVRCH_E_NOTFOUND "no such folder: <id>". Folder items carry the
        identifier that opens them in "path"; file items carry their download URL in "path" and
        "locator". A torrent's "status" is the service's own code, passed on without meaning
        (-1 when it gives none): not a percentage, and no member tells how far a torrent has
        come.
        The downloader store comes 50 links a page. By default "downloader" is its first page
        alone. With "Paging" on in the settings, a page that has a next one ends with the folder
        item {"name":"More links (page 2 of 3)","path":"downloader/page/1","folder":true,
        "size":-1,"id":"","locator":"downloader/page/1"}: "path" names the service's page
        (counted from 0, so the name counts one higher; "of N" only when the service gives the
        count). Listing that path, with or without a leading "/", lists that page the same way,
        so a host that opens folders reaches the whole store with no code of its own. N is
        1 to 2147483647 in decimal without sign, blanks or leading zeros; any other spelling,
        and every page folder while "Paging" is off, is "no such folder". */
    int (*list)(const halvex_io* io, const char* settings_json, const char* folder_id, char* out,
                int cap);
    /** Resolves a listed item, handed back as its JSON, to {"url":...}: the item's "locator",
        else "link", else "path", as it is. Sends no request and checks nothing: the host checks
        the scheme before playing it. `entry_json` NULL, "", not JSON or not an object gives
        HVRCH_E_CONFIG "entry is not a JSON object"; an item with none of the three (or only
        empty ones) gives HVRCH_E_NOTFOUND "entry has no locator/link/path". */
    int (*stream_url)(const halvex_io* io, const char* settings_json, const char* entry_json,
                      char* out, int cap);
    /** Adds the "Link" of `config_json` ({"Link":"..."}: a hoster link, a magnet, or a link to
        a torrent file, 1 to 3072 bytes) to the account; answers {"InstantURL":...,
        "InstantName":...,"InstantSize":<bytes>,"Payload":{"Files":[...]}}. "InstantSize" is
        present only when the service's record (else, for a record without a "downloadUrl"
        text, its first file) gives an integer "size" of 0 or more. Until
        hvdl_allow_writes(1) it is refused with HVRCH_E_REFUSED_WRITE before `config_json` is
        read. Then `config_json` NULL, "", not JSON or not an object gives HVRCH_E_CONFIG
        "config is not a JSON object", no usable "Link" HVRCH_E_CONFIG "config has no Link",
        a longer one HVRCH_E_CONFIG "Link longer than 3 KiB". Up to three requests: when the
        service refuses the link, the library fetches the link itself through the transport
        and uploads it if it is a torrent file. Only an http: or https: URL with a host is
        fetched; for any other link the service's refusal is the answer. */
    int (*download)(const halvex_io* io, const char* settings_json, const char* config_json,
                    char* out, int cap);
} hvrch_handler;

/* ---- The handler record and the per-thread results ---------------------------------------- */

/** Returns the library's handler record: the same constant, non-NULL pointer on every call,
    valid while the library stays loaded. The host must not modify it. Any thread. */
HVDL_API const hvrch_handler* hvrch_get(void);

/** Switches adding downloads on (`enable` non-zero, any value) or off (0) for the whole
    process; off when the library is loaded. A download already running on another thread sees
    the change only if it has not yet read the switch. Any thread.
    @return HVRCH_OK, always. */
HVDL_API int hvdl_allow_writes(int enable);

/** Returns the JSON of the calling thread's last operation: its whole answer, also when it did
    not fit the caller's buffer. "" before the thread's first operation and after a failure.
    Never NULL; owned by the library; valid until the same thread's next operation (see the
    list at the top). */
HVDL_API const char* hvdl_result_json(void);

/** Returns the message of the calling thread's last operation: at most 767 bytes of UTF-8, with
    the API key masked, possibly holding the service's line breaks and control characters.
    "" before the thread's first operation and after a success;
    "output buffer too small" after HVRCH_E_BUFFER (the answer is then in hvdl_result_json()).
    Never NULL; owned by the library; valid until the same thread's next operation (see the
    list at the top). */
HVDL_API const char* hvdl_last_error(void);

/* ---- Flat operations (current transport) --------------------------------------------------- */
/* The record's four operations without the transport argument: each looks up the transport
   chosen with hvdl_set_io() or hvdl_use_fake() once, at its start, and keeps it to its end.
   Until one is chosen they fail with HVRCH_E_NETWORK "no transport". Arguments, answers and
   messages are those of the record's operations, with one difference: with `out_json` NULL or
   `cap` <= 0 a success returns HVRCH_OK, with the JSON in hvdl_result_json() and "" in
   hvdl_last_error(). A buffer that is given but too small still gives HVRCH_E_BUFFER. Any
   number of threads may call at once. */

/** Validates the account in `settings_json` and writes the account's details as JSON into
    `out_json`: see the record's validate.
    @return HVRCH_OK or a negative HVRCH_E_* code; on failure hvdl_last_error() holds the
    message. */
HVDL_API int hvdl_validate(const char* settings_json, char* out_json, int cap);

/** Lists the folder `folder_id` (NULL or "" for the root) as a JSON array into `out_json`: see
    the record's list.
    @return HVRCH_OK or a negative HVRCH_E_* code. */
HVDL_API int hvdl_list(const char* settings_json, const char* folder_id, char* out_json, int cap);

/** Resolves the listed item `entry_json` to {"url":...} in `out_json`; sends no request. See the
    record's stream_url.
    @return HVRCH_OK or a negative HVRCH_E_* code. */
HVDL_API int hvdl_stream_url(const char* settings_json, const char* entry_json, char* out_json,
                             int cap);

/** Adds the link of `config_json` ({"Link":...}) to the account, once writes are allowed with
    hvdl_allow_writes(1). See the record's download.
    @return HVRCH_OK or a negative HVRCH_E_* code. */
HVDL_API int hvdl_download(const char* settings_json, const char* config_json, char* out_json,
                           int cap);

/* ---- Fixed facts: constants, valid while the library is loaded; any thread ----------------- */

/** Returns the library's version, "MAJOR.MINOR.PATCH": the HVDL_VERSION_STRING of the
    hvdl_version.h it was built with. */
HVDL_API const char* hvdl_version(void);

/** Returns the runtime type, "DEBRIDLINK" (the record's `runtime_type`). */
HVDL_API const char* hvdl_runtime_type(void);

/** Returns the capability word, 47 (the record's `caps`, a uint32_t, as an int). */
HVDL_API int hvdl_caps(void);

/** Returns the service base URL that begins every request, "https://debrid-link.com/api/v2". */
HVDL_API const char* hvdl_base_url(void);

/* ---- Utilities: pure, no account, no transport; any thread -------------------------------- */

/** Reads the season and episode numbers out of a media file name ("Show.S01E02.mkv" gives 1
    and 2). A name that gives an episode but no season counts as season 1 (an absolute episode
    number from 892 to 1199 as season 21). `out_season` and `out_episode` may be NULL; neither
    is written unless the result is 1. Allocates nothing.
    @return 1 when the name gave an episode (outputs written), 0 otherwise, also for a NULL or
    empty `filename` (outputs untouched). */
HVDL_API int hvdl_parse_season_episode(const char* filename, int* out_season, int* out_episode);

/** Tells whether the `n` bytes at `bytes` look like a torrent file: they begin with "d" (a
    bencoded dictionary) and hold the keys info and announce, or info, length and path; or that
    dictionary's own keys, read in order up to an entry cut short, are an info dictionary and
    announce-list or nodes (torrents without announce). A quick test of the keys, not a check of
    the whole file. Reads only the `n` bytes.
    @return 1 or 0; 0 for `bytes` NULL or `n` below 16. */
HVDL_API int hvdl_is_torrent_file(const char* bytes, size_t n);

/** Tells whether `link` is a magnet link with a well-formed BitTorrent info-hash: it begins
    with "magnet:?" (exactly, in small letters), and its first "xt=urn:btih:" is followed, up to
    the next "&" or the end, by 32 base32 or 40 hexadecimal characters (either case).
    @return 1 or 0; 0 for `link` NULL or "". */
HVDL_API int hvdl_is_magnet_link(const char* link);

/** Returns a copy of `url` fit for logs and screens: user information (user:password@) dropped
    and every "apikey" query value shown as "***". The URL is read as URL parsers read it, which
    delete tabs, line feeds and carriage returns anywhere and skip leading controls and blanks,
    so none of those hides a secret; the copy keeps them elsewhere. Use it on every URL the
    transport receives before logging it.
    @return never NULL: "" for `url` NULL, else the redacted URL cut to 2047 bytes, in the
    calling thread's own area (valid until this thread calls hvdl_redact() again; do not free
    it). */
HVDL_API const char* hvdl_redact(const char* url);

/* ---- Transport selection for the flat operations; any thread ------------------------------- */

/** Makes a copy of `*io` the transport of the flat operations. `*io` itself may be discarded on
    return, but whatever `io->ctx` points to must stay valid until the copy is replaced and the
    flat operations that started with it have returned. `ctx` and `free_buf` may be NULL.
    `io` NULL returns to the built-in default transport: none in this build, so the flat
    operations then fail with "no transport". Operations already running keep the transport
    they started with.
    @return HVRCH_OK, or HVRCH_E_CONFIG with the selection unchanged when `http_get` or
    `http_post` is NULL. */
HVDL_API int hvdl_set_io(const halvex_io* io);

/** Selects the built-in default transport. This build has none.
    @return HVRCH_E_NOTSUPPORTED, always, with the selection unchanged. */
HVDL_API int hvdl_use_curl(void);

/** Selects the library's scripted fake transport for the flat operations; its routes and
    counters are kept. The fake serves only the flat operations: its record is not exported.
    @return HVRCH_OK, always. */
HVDL_API int hvdl_use_fake(void);

/* ---- The scripted fake transport, for a host's own tests ----------------------------------- */
/* The fake answers scripted routes, one per method and whole URL (query and key included, the
   key percent-encoded as the library sends it), answers any other URL that carries
   "apikey=QX-NOPE-77" like the service answers a refused key (401, badToken), and answers
   everything else with 404. Scripting works whether or not the fake is selected. Routes live
   until hvdl_fake_reset(), even across an unload of the library: reset before dlclose(). All
   functions below are serialised on one lock. */

/** Removes every route, the counters and the last URL. The selection is unchanged, and texts
    returned earlier by hvdl_fake_last_body() and hvdl_fake_last_url() stay valid. */
HVDL_API void hvdl_fake_reset(void);

/** Scripts the answer to `method` on the whole URL `url`: status `http_code` (any value; the
    library maps it as it maps a real status) and body `body` (NULL for an empty body). A route
    scripted again keeps its counters and last POST body.
    @return HVRCH_OK; HVRCH_E_CONFIG when `method` is not exactly "GET" or "POST" (NULL, "get"
    and "" included) or `url` is NULL; HVRCH_E_BUFFER when memory ran out (a route whose answer
    could not be kept fails every request in the transport until it is scripted again). */
HVDL_API int hvdl_fake_set(const char* method, const char* url, int http_code, const char* body);

/** Scripts `method` on `url` to fail in the transport with the text `transport_error`
    ("connection refused" when NULL); the operation then fails with HVRCH_E_NETWORK.
    @return as hvdl_fake_set(). */
HVDL_API int hvdl_fake_fail(const char* method, const char* url, const char* transport_error);

/** Counts requests. With `url` NULL: every request received since the last reset (`method` is
    then ignored). Otherwise the requests the routes of `url` answered: those of `method`, or of
    GET and POST together when `method` is NULL. A URL without a route counts 0, even when it
    was requested (and answered 404).
    @return the count, 0 or more. */
HVDL_API int hvdl_fake_calls(const char* method, const char* url);

/** Returns the last non-empty body POSTed to `url`.
    @return never NULL: "" for `url` NULL, a URL without a POST route, or a route that received
    no body. Owned by the library; valid until this thread calls hvdl_fake_last_body() or
    hvdl_fake_last_url() again (so never pass two of their results to one call). */
HVDL_API const char* hvdl_fake_last_body(const char* url);

/** Returns the URL of the most recent request, as the fake received it, key included.
    @return never NULL: "" before any request. Ownership as for hvdl_fake_last_body(). */
HVDL_API const char* hvdl_fake_last_url(void);

#ifdef __cplusplus
}
#endif

#endif /* HVRCH_H */
