/* host.c: a complete host of the Debrid-Link plug-in, in miniature. It loads the plug-in as a
 * player does, checking every step and the major version, then validates the key, lists the
 * downloader store, resolves the first file and checks the URL's scheme before it would play
 * it. Having no HTTP client, it scripts the plug-in's fake transport and calls the flat
 * operations; a player passes its own transport to the handler record's operations instead.
 *
 *   cc -std=c99 -I<headers> host.c -ldl -o host
 *   ./host ./libhalvex-halvexplayer-debrid-link-client.so
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "hvdl_version.h"
#include "hvrch.h"

static const char kKey[] = "example-key", kSettings[] = "{\"APIKey\":\"example-key\"}";

/* The exports this host calls, looked up by name. */
static struct {
    const char* (*version)(void), *(*base_url)(void), *(*last_error)(void), *(*result_json)(void);
    int (*use_fake)(void);
    void (*fake_reset)(void);
    int (*fake_set)(const char*, const char*, int, const char*);
    int (*validate)(const char*, char*, int);
    int (*list)(const char*, const char*, char*, int);
    int (*stream_url)(const char*, const char*, char*, int);
} dl;

/* ISO C converts no object pointer, such as dlsym()'s result, to a function pointer, and
   -pedantic says so. POSIX makes both pointers alike, so copying the bytes converts it. */
static int resolve(void* lib, const char* name, void* fn, size_t size) {
    void* p = dlsym(lib, name);
    if (p == NULL || size != sizeof p) {
        fprintf(stderr, "host: %s: %s\n", name, p == NULL ? dlerror() : "odd pointer size");
        return -1;
    }
    memcpy(fn, &p, size);
    return 0;
}
#define RESOLVE(lib, name, fn) resolve((lib), (name), &(fn), sizeof(fn))

static void* load(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "host: %s\n", dlerror());
        return NULL;
    }
    if (RESOLVE(lib, "hvdl_version", dl.version) || RESOLVE(lib, "hvdl_base_url", dl.base_url) ||
        RESOLVE(lib, "hvdl_last_error", dl.last_error) ||
        RESOLVE(lib, "hvdl_result_json", dl.result_json) ||
        RESOLVE(lib, "hvdl_use_fake", dl.use_fake) ||
        RESOLVE(lib, "hvdl_fake_reset", dl.fake_reset) ||
        RESOLVE(lib, "hvdl_fake_set", dl.fake_set) || RESOLVE(lib, "hvdl_validate", dl.validate) ||
        RESOLVE(lib, "hvdl_list", dl.list) || RESOLVE(lib, "hvdl_stream_url", dl.stream_url)) {
        dlclose(lib);
        return NULL;
    }
    /* A plug-in of another major version has another contract: refuse it. */
    if (atoi(dl.version()) != HVDL_VERSION_MAJOR) {
        fprintf(stderr, "host: plug-in %s, this host needs %d.x\n", dl.version(),
                HVDL_VERSION_MAJOR);
        dlclose(lib);
        return NULL;
    }
    return lib;
}

/* The answer of a call that succeeded: in `out`, or in the thread's result slot when it did not
   fit. NULL after a failure, which is reported with its message. */
static const char* answer(const char* what, int rc, const char* out) {
    if (rc == HVRCH_OK) return out;
    if (rc == HVRCH_E_BUFFER) return dl.result_json();
    fprintf(stderr, "host: %s: %s (%s)\n", what, dl.last_error(), hvrch_code_name(rc));
    return NULL;
}

/* Scripts the fake with a small account: the service's answers on the whole URLs asked for. */
static int script_account(void) {
    static const char* const routes[][2] = {
        {"/account/infos?", "{\"success\":true,\"value\":{\"email\":\"me@example.org\"}}"},
        {"/downloader/list?page=0&perPage=50&",
         "{\"success\":true,\"value\":[{\"id\":\"d1\",\"name\":\"Big.Buck.Bunny.mkv\","
         "\"size\":1000,\"downloadUrl\":\"https://dl.example/bbb.mkv\"}]}"},
    };
    char url[512];
    size_t i;
    for (i = 0; i < sizeof routes / sizeof routes[0]; i++) {
        snprintf(url, sizeof url, "%s%sapikey=%s", dl.base_url(), routes[i][0], kKey);
        if (dl.fake_set("GET", url, 200, routes[i][1]) != HVRCH_OK) return -1;
    }
    return 0;
}

/* Players hand a URL to their media stack only over http or https: a listed link is the
   service's text, and may be anything, "file:" and "javascript:" included. */
static int playable(const char* url) {
    return strncasecmp(url, "https://", 8) == 0 || strncasecmp(url, "http://", 7) == 0;
}

static int browse(void) {
    char out[1024], entry[1024], url[1024];
    const char *json, *at, *end;
    size_t n;
    if (dl.use_fake() != HVRCH_OK || script_account() != 0) return -1;

    if (!(json = answer("validate", dl.validate(kSettings, out, (int)sizeof out), out))) return -1;
    printf("account: %s\n", json);

    if (!(json = answer("list", dl.list(kSettings, "downloader", out, (int)sizeof out), out)))
        return -1;
    printf("downloader: %s\n", json);
    /* The listing holds one file item here; a player takes the item from its JSON reader. */
    if (json[0] != '[' || (n = strlen(json)) < 4 || n > sizeof entry) return -1;
    memcpy(entry, json + 1, n - 2);
    entry[n - 2] = '\0';

    if (!(json = answer("stream_url", dl.stream_url(kSettings, entry, out, (int)sizeof out), out)))
        return -1;
    if (strncmp(json, "{\"url\":\"", 8) != 0) return -1; /* the answer is {"url":"..."} */
    at = json + 8;
    if ((end = strchr(at, '"')) == NULL || (n = (size_t)(end - at)) >= sizeof url) return -1;
    memcpy(url, at, n);
    url[n] = '\0';
    if (!playable(url)) {
        fprintf(stderr, "host: not playing a link that is neither http nor https\n");
        return -1;
    }
    printf("play: %s\n", url);
    return 0;
}

int main(int argc, char** argv) {
    void* lib;
    int rc;
    if (argc != 2) return fprintf(stderr, "usage: %s PLUGIN\n", argv[0]), 2;
    if ((lib = load(argv[1])) == NULL) return 1;
    printf("plug-in %s, headers %s\n", dl.version(), HVDL_VERSION_STRING);
    rc = browse();
    /* Scripted routes outlive an unload: release them first. No call may still be running, and
       nothing the plug-in handed out may be used after dlclose(). */
    dl.fake_reset();
    dlclose(lib);
    return rc == 0 ? 0 : 1;
}
