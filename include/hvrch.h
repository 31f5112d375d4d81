/* hvrch.h: the Debrid-Link handler plug-in for HalvexPlayer hosts.
 *
 * A host loads libhalvex-halvexplayer-debrid-link-client, calls hvrch_get() and drives the four
 * operations of the record it returns, passing its own transport (see halvex-io.h) on every
 * call. The same operations are also exported as plain functions that use the transport chosen
 * with hvdl_set_io() or hvdl_use_fake().
 *
 * Conventions shared by every operation:
 * - The account settings arrive as a JSON object text: "RuntimeType" (absent, "" or
 *   "DEBRIDLINK"), "APIKey" (else "ClientSecret"), "CustomName" (else "ClientId"), "ID".
 * - The answer is a JSON text copied into `out` (`cap` bytes, NUL included). On failure `out`
 *   receives {"error":"<message>"}, or a single NUL when that does not fit. The API key never
 *   appears in anything the host receives.
 * - Every call also stores its outcome in the calling thread's two slots, read back with
 *   hvdl_result_json() and hvdl_last_error().
 * - Every call runs on the caller's thread; any number of threads may call at once. The library
 *   starts no threads and needs no initialisation.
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

/* Result codes. Every operation returns one of these. */
#define HVRCH_OK 0                /**< success */
#define HVRCH_E_AUTH -1           /**< the API key was refused (HTTP 401/403, service token errors) */
#define HVRCH_E_NOTFOUND -2       /**< no such item, folder or hoster; entry without a link */
#define HVRCH_E_RATE -3           /**< HTTP 429, quota or account-kind limits */
#define HVRCH_E_NETWORK -4        /**< no transport, transport failure, HTTP 5xx */
#define HVRCH_E_PROTOCOL -5       /**< unexpected answer from the service; memory exhausted */
#define HVRCH_E_NOTSUPPORTED -6   /**< no built-in default transport in this build */
#define HVRCH_E_REFUSED_WRITE -7  /**< download() while writes are switched off */
#define HVRCH_E_CONFIG -8         /**< settings, entry, configuration or arguments rejected */
#define HVRCH_E_BUFFER -9         /**< the success JSON did not fit the caller's buffer */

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

    Each operation takes the host's transport for this call only (NULL gives HVRCH_E_NETWORK,
    "no transport"), the settings JSON, and an output buffer `out` of `cap` bytes; `out` NULL or
    `cap` <= 0 means "no buffer" and a successful call then returns HVRCH_E_BUFFER with the JSON
    in the thread's result slot. */
typedef struct hvrch_handler {
    /** "DEBRIDLINK". */
    const char* runtime_type;
    /** Capability bits of the host's handler interface: 47. */
    uint32_t caps;
    /** Checks the API key; answers {"RuntimeType","ID","AccountEmail","AccountName",
        "PremiumLeft"} (the last three only when the service reports them). */
    int (*validate)(const halvex_io* io, const char* settings_json, char* out, int cap);
    /** Lists a folder as a JSON array of items: "" is the root, "downloader" and "seedbox" the
        two stores, "s<id>" one torrent's files. Folder items carry the identifier that opens
        them in "path"; file items carry their download URL in "path" and "locator". */
    int (*list)(const halvex_io* io, const char* settings_json, const char* folder_id, char* out,
                int cap);
    /** Resolves a listed item (its JSON: "locator", else "link", else "path") to {"url":...}.
        Sends no request. */
    int (*stream_url)(const halvex_io* io, const char* settings_json, const char* entry_json,
                      char* out, int cap);
    /** Adds {"Link":...} (a hoster link, a magnet, or a link to a torrent file) to the account.
        Refused with HVRCH_E_REFUSED_WRITE until hvdl_allow_writes(1). Answers {"InstantURL",
        "InstantName","InstantSize","Payload"}. */
    int (*download)(const halvex_io* io, const char* settings_json, const char* config_json,
                    char* out, int cap);
} hvrch_handler;

/* ---- The handler record and the per-thread results ---------------------------------------- */

/** Returns the library's handler record: the same constant, non-NULL pointer on every call,
    valid while the library stays loaded. The host must not modify it. Any thread. */
HVDL_API const hvrch_handler* hvrch_get(void);

/** Switches adding downloads on (`enable` non-zero) or off (0) for the whole process; off when
    the library is loaded. Always returns HVRCH_OK. A download already running on another thread
    sees the change only if it has not yet read the switch. Any thread. */
HVDL_API int hvdl_allow_writes(int enable);

/** Returns the JSON of the calling thread's last operation, or "" after a failure or before any
    call. The text belongs to the library and stays valid until this thread's next operation;
    do not free it. Each thread reads only its own result. */
HVDL_API const char* hvdl_result_json(void);

/** Returns the message of the calling thread's last operation, or "" after a success or before
    any call. Owned by the library, valid until this thread's next operation; do not free it. */
HVDL_API const char* hvdl_last_error(void);

/* ---- Flat operations (current transport) --------------------------------------------------- */

/** Validates the account in `settings_json` and writes the account's details as JSON into
    `out_json` (at most `cap` bytes, NUL included).

    Uses the transport chosen with hvdl_set_io() or hvdl_use_fake(), looked up once at the start.
    With `out_json` NULL or `cap` <= 0 the JSON goes only to the calling thread's result slot and a
    success returns HVRCH_OK. Returns HVRCH_OK or a negative HVRCH_E_* code; on failure
    hvdl_last_error() holds the message. Safe to call from any number of threads at once. */
HVDL_API int hvdl_validate(const char* settings_json, char* out_json, int cap);

/** Lists the folder `folder_id` (NULL or "" for the root) as a JSON array into `out_json`.
    Buffer, slot and thread rules as for hvdl_validate(). */
HVDL_API int hvdl_list(const char* settings_json, const char* folder_id, char* out_json, int cap);

/** Resolves the listed item `entry_json` to {"url":...} in `out_json`; sends no request.
    Buffer, slot and thread rules as for hvdl_validate(). */
HVDL_API int hvdl_stream_url(const char* settings_json, const char* entry_json, char* out_json,
                             int cap);

/** Adds the link of `config_json` ({"Link":...}) to the account, once writes are allowed with
    hvdl_allow_writes(1). Buffer, slot and thread rules as for hvdl_validate(). */
HVDL_API int hvdl_download(const char* settings_json, const char* config_json, char* out_json,
                           int cap);

/* ---- Fixed facts --------------------------------------------------------------------------- */

/** Returns the library's version, "1.0.0". Constant text owned by the library; any thread. */
HVDL_API const char* hvdl_version(void);

/** Returns the runtime type, "DEBRIDLINK" (the record's `runtime_type`). Constant; any thread. */
HVDL_API const char* hvdl_runtime_type(void);

/** Returns the capability word, 47 (the record's `caps`). Any thread. */
HVDL_API int hvdl_caps(void);

/** Returns the service base URL that begins every request, "https://debrid-link.com/api/v2".
    Constant text owned by the library; any thread. */
HVDL_API const char* hvdl_base_url(void);

/* ---- Utilities ----------------------------------------------------------------------------- */

/** Reads the season and episode numbers out of a media file name ("Show.S01E02.mkv" gives 1
    and 2). Returns 1 when both were found and stores them through the pointers that are not
    NULL; returns 0 and leaves both outputs untouched otherwise (also for a NULL or empty name).
    Pure, allocation-free; any thread. */
HVDL_API int hvdl_parse_season_episode(const char* filename, int* out_season, int* out_episode);

/** Returns 1 when the `n` bytes at `bytes` look like a torrent file (a bencoded dictionary with
    an info key and an announce key, or file lengths and paths), else 0. `bytes` may be NULL.
    Reads only the `n` bytes; pure; any thread. */
HVDL_API int hvdl_is_torrent_file(const char* bytes, size_t n);

/** Returns 1 when `link` is a magnet link carrying a well-formed BitTorrent info-hash
    ("magnet:?...xt=urn:btih:" and 32 base32 or 40 hexadecimal characters), else 0. `link` may be
    NULL. Pure; any thread. */
HVDL_API int hvdl_is_magnet_link(const char* link);

/** Returns a display copy of `url` with user information dropped and every "apikey" value
    replaced by "***", cut to 2047 characters. The text lives in the calling thread's own area,
    is never NULL ("" for a NULL `url`), and stays valid until this thread calls hvdl_redact()
    again; do not free it. */
HVDL_API const char* hvdl_redact(const char* url);

/* ---- Transport selection for the flat operations ------------------------------------------- */

/** Makes a copy of `*io` the transport of the flat operations; `io` may be discarded on return,
    but whatever `io->ctx` points to must stay valid while the copy is in use. `io` NULL returns
    to the built-in default (none in this build: flat operations then fail with "no transport").
    Returns HVRCH_OK, or HVRCH_E_CONFIG with the selection unchanged when `http_get` or
    `http_post` is missing. Operations already running keep the transport they started with.
    Any thread. */
HVDL_API int hvdl_set_io(const halvex_io* io);

/** Selects the built-in default transport. This build has none: always returns
    HVRCH_E_NOTSUPPORTED and leaves the selection unchanged. Any thread. */
HVDL_API int hvdl_use_curl(void);

/** Selects the library's scripted fake transport for the flat operations; its routes and
    counters are kept. Returns HVRCH_OK. Any thread. */
HVDL_API int hvdl_use_fake(void);

/* ---- The scripted fake transport ----------------------------------------------------------- */
/* The fake answers scripted routes (one per method and whole URL), answers any URL carrying
   "apikey=QX-NOPE-77" like the service answers a bad key (401), and answers everything else
   with 404. Scripting works whether or not the fake is selected. All functions below are
   serialised on one lock and may be called from any thread. */

/** Removes every route, the counters and the last URL. The selection is unchanged. */
HVDL_API void hvdl_fake_reset(void);

/** Scripts the answer to `method` ("GET" or "POST", exactly) on the whole URL `url`: status
    `http_code` and body `body` (NULL for an empty body). An existing route keeps its counters.
    Returns HVRCH_OK, HVRCH_E_CONFIG for a bad method or a NULL URL, or HVRCH_E_BUFFER when
    memory ran out (the route then fails with "out of memory" until scripted again). */
HVDL_API int hvdl_fake_set(const char* method, const char* url, int http_code, const char* body);

/** Scripts `method` on `url` to fail in the transport with the text `transport_error`
    ("connection refused" when NULL). Results as for hvdl_fake_set(). */
HVDL_API int hvdl_fake_fail(const char* method, const char* url, const char* transport_error);

/** Returns how many requests the routes for `url` answered (GET and POST together when
    `method` is NULL), 0 for a URL without a route; with `url` NULL, every request received since
    the last reset. */
HVDL_API int hvdl_fake_calls(const char* method, const char* url);

/** Returns the last non-empty POST body received on `url`, or "". The text is owned by the
    library and stays valid until this thread calls hvdl_fake_last_body() or
    hvdl_fake_last_url() again; do not free it. */
HVDL_API const char* hvdl_fake_last_body(const char* url);

/** Returns the URL of the most recent request, or "". Ownership as for hvdl_fake_last_body(). */
HVDL_API const char* hvdl_fake_last_url(void);

#ifdef __cplusplus
}
#endif

#endif /* HVRCH_H */
