/* A plain C99 host: loads the plug-in with dlopen(), finds hvrch_get by name and drives the
   record it returns. Built with -std=c99 -pedantic -Werror, so the public headers must stay
   strict C99. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "halvex-io.h"
#include "hvdl_version.h"
#include "hvrch.h"

#if !HVDL_VERSION_AT_LEAST(HVDL_VERSION_MAJOR, HVDL_VERSION_MINOR, HVDL_VERSION_PATCH)
#error "HVDL_VERSION_AT_LEAST must hold for the headers' own version, in #if too"
#endif

typedef const hvrch_handler* (*get_fn)(void);
typedef const char* (*text_fn)(void);

static int failures;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        failures++;
    }
}

/* ISO C has no conversion from an object pointer to a function pointer; copy the bytes. */
static void* symbol(void* lib, const char* name) {
    void* p = dlsym(lib, name);
    check(p != NULL, name);
    return p;
}

int main(int argc, char** argv) {
    void* lib;
    void* sym;
    get_fn get;
    text_fn version;
    const hvrch_handler* h;
    char out[128];
    int rc;

    if (argc != 2) {
        fprintf(stderr, "usage: %s <plug-in>\n", argv[0]);
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    sym = symbol(lib, "hvrch_get");
    if (sym == NULL) return 1;
    memcpy(&get, &sym, sizeof get);
    h = get();
    check(h != NULL && h == get(), "hvrch_get gives one record");
    if (h == NULL) return 1;
    check(strcmp(h->runtime_type, "DEBRIDLINK") == 0, "runtime_type");
    check(h->caps == 47u, "caps");
    check(h->validate && h->list && h->stream_url && h->download, "four operations");

    rc = h->validate(NULL, "{\"APIKey\":\"KEY-1234\"}", out, (int)sizeof out);
    check(rc == HVRCH_E_NETWORK, "validate without a transport");
    check(strcmp(out, "{\"error\":\"no transport\"}") == 0, "error object");

    sym = symbol(lib, "hvdl_version");
    if (sym != NULL) {
        memcpy(&version, &sym, sizeof version);
        check(strcmp(version(), HVDL_VERSION_STRING) == 0, "version");
    }
    check(dlsym(lib, "hvdl_handler") == NULL, "the record itself stays internal");

    dlclose(lib);
    return failures == 0 ? 0 : 1;
}
