/* A host whose process already holds another yyjson (the shim linked into this program) loads
   the plug-in. Run as: yyjson_bound <plug-in> refused <version>, where every operation, through
   the record and the flat exports, must fail with HVRCH_E_NOTSUPPORTED and the message naming
   <version> before it reads anything or sends a request, or as: yyjson_bound <plug-in> runs,
   where the operations work as usual. The utilities that need no JSON work either way. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "halvex-io.h"
#include "hvrch.h"

typedef const hvrch_handler* (*get_fn)(void);
typedef const char* (*text_fn)(void);
typedef int (*int_fn)(void);
typedef int (*allow_fn)(int);
typedef int (*op2_fn)(const char*, char*, int);
typedef int (*op3_fn)(const char*, const char*, char*, int);
typedef int (*calls_fn)(const char*, const char*);
typedef int (*season_fn)(const char*, int*, int*);
typedef int (*torrent_fn)(const char*, size_t);
typedef int (*magnet_fn)(const char*);
typedef const char* (*redact_fn)(const char*);

static int failures;
static int transport_calls;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        failures++;
    }
}

static void* lib;

/* ISO C has no conversion from an object pointer to a function pointer; copy the bytes. */
static void fn(const char* name, void* to, size_t n) {
    void* p = dlsym(lib, name);
    check(p != NULL, name);
    memcpy(to, &p, n);
}
#define FN(name, var) fn(name, &(var), sizeof(var))

static int count_get(void* ctx, const char* url, char** body, int64_t* code, char** err) {
    (void)ctx, (void)url, (void)body, (void)code, (void)err;
    transport_calls++;
    return 1;
}

static int count_post(void* ctx, const char* url, const char* b, const char* type, char** body,
                      int64_t* code, char** err) {
    (void)b, (void)type;
    return count_get(ctx, url, body, code, err);
}

#define SETTINGS "{\"APIKey\":\"QX-NOPE-77\"}"
#define ENTRY "{\"path\":\"https://dl.example.net/a.mkv\"}"
#define CONFIG "{\"Link\":\"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567\"}"

/* One operation's outcome against what `want` says: the code, and for a refusal its message in
   the error slot and in the error object. */
static void expect(const char* what, int rc, int want, const char* message, const char* out,
                   text_fn last_error) {
    char object[1024];
    check(rc == want, what);
    if (rc != want) fprintf(stderr, "  %s gave %s\n", what, hvrch_code_name(rc));
    if (message == NULL) return;
    snprintf(object, sizeof object, "{\"error\":\"%s\"}", message);
    check(strcmp(last_error(), message) == 0, what);
    check(strcmp(out, object) == 0, what);
    if (strcmp(last_error(), message) != 0) fprintf(stderr, "  message: %s\n", last_error());
}

int main(int argc, char** argv) {
    get_fn get;
    text_fn last_error, version;
    int_fn use_fake, caps;
    allow_fn allow_writes;
    op2_fn validate;
    op3_fn list, stream_url, download;
    calls_fn fake_calls;
    season_fn season;
    torrent_fn is_torrent;
    magnet_fn is_magnet;
    redact_fn redact;
    halvex_io io = {NULL, count_get, count_post, NULL};
    const hvrch_handler* h;
    char message[512];
    const char* msg = NULL;
    char out[1024];
    int s = 0, e = 0, refused;

    refused = argc == 4 && strcmp(argv[2], "refused") == 0;
    if (!refused && !(argc == 3 && strcmp(argv[2], "runs") == 0)) {
        fprintf(stderr, "usage: %s <plug-in> refused <version> | runs\n", argv[0]);
        return 2;
    }
    if (refused) {
        snprintf(message, sizeof message,
                 "yyjson %s is loaded, and this plug-in needs 0.10.x: load a matching libyyjson "
                 "first, or use a build of the plug-in with yyjson linked in",
                 argv[3]);
        msg = message;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    FN("hvrch_get", get);
    FN("hvdl_last_error", last_error);
    FN("hvdl_version", version);
    FN("hvdl_use_fake", use_fake);
    FN("hvdl_caps", caps);
    FN("hvdl_allow_writes", allow_writes);
    FN("hvdl_validate", validate);
    FN("hvdl_list", list);
    FN("hvdl_stream_url", stream_url);
    FN("hvdl_download", download);
    FN("hvdl_fake_calls", fake_calls);
    FN("hvdl_parse_season_episode", season);
    FN("hvdl_is_torrent_file", is_torrent);
    FN("hvdl_is_magnet_link", is_magnet);
    FN("hvdl_redact", redact);
    if (failures != 0) return 1;
    h = get();
    check(allow_writes(1) == HVRCH_OK, "writes switched on");

    /* Refused, each operation fails the same way; running, each reaches its usual outcome:
       the transport's failure, the listing, the entry's URL, the fake's refused key. */
    expect("record validate", h->validate(&io, SETTINGS, out, (int)sizeof out),
           refused ? HVRCH_E_NOTSUPPORTED : HVRCH_E_NETWORK, msg, out, last_error);
    expect("record list", h->list(&io, SETTINGS, "", out, (int)sizeof out),
           refused ? HVRCH_E_NOTSUPPORTED : HVRCH_OK, msg, out, last_error);
    expect("record stream_url", h->stream_url(&io, SETTINGS, ENTRY, out, (int)sizeof out),
           refused ? HVRCH_E_NOTSUPPORTED : HVRCH_OK, msg, out, last_error);
    expect("record download", h->download(&io, SETTINGS, CONFIG, out, (int)sizeof out),
           refused ? HVRCH_E_NOTSUPPORTED : HVRCH_E_NETWORK, msg, out, last_error);
    check(transport_calls == (refused ? 0 : 2), "requests sent through the record");

    check(use_fake() == HVRCH_OK, "fake selected");
    expect("flat validate", validate(SETTINGS, out, (int)sizeof out),
           refused ? HVRCH_E_NOTSUPPORTED : HVRCH_E_AUTH, msg, out, last_error);
    expect("flat list", list(SETTINGS, "seedbox", out, (int)sizeof out),
           refused ? HVRCH_E_NOTSUPPORTED : HVRCH_E_AUTH, msg, out, last_error);
    expect("flat stream_url", stream_url(SETTINGS, ENTRY, out, (int)sizeof out),
           refused ? HVRCH_E_NOTSUPPORTED : HVRCH_OK, msg, out, last_error);
    expect("flat download", download(SETTINGS, CONFIG, out, (int)sizeof out),
           refused ? HVRCH_E_NOTSUPPORTED : HVRCH_E_AUTH, msg, out, last_error);
    check((fake_calls(NULL, NULL) == 0) == refused, "requests sent through the fake");

    check(strcmp(version(), "") != 0, "version");
    check(caps() == 47, "caps");
    check(season("Show.S02E05.mkv", &s, &e) == 1 && s == 2 && e == 5, "season and episode");
    check(is_torrent("d8:announce3:url4:infod6:lengthi1eee", 36) == 1, "torrent file");
    check(is_magnet("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567") == 1,
          "magnet link");
    check(strstr(redact("https://x.example/a?apikey=SECRET"), "SECRET") == NULL, "redact");

    dlclose(lib);
    return failures == 0 ? 0 : 1;
}
