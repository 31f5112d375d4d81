/* A host that loads the plug-in, makes one call through the fake transport and unloads it
   again, many times over, on one thread. Each cycle must leave nothing behind: valgrind runs
   this program (scripts/valgrind.sh) and counts what is lost.

     unload_loop PLUGIN [CYCLES]      (default 100 cycles) */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*void_fn)(void);
typedef void (*reset_fn)(void);
typedef int (*validate_fn)(const char*, char*, int);
typedef const char* (*text_fn)(void);
typedef const char* (*redact_fn)(const char*);

/* ISO C has no conversion from an object pointer to a function pointer; copy the bytes. */
#define LOOKUP(lib, name, var)                         \
    do {                                               \
        void* p_ = dlsym((lib), (name));               \
        if (p_ == NULL) {                              \
            fprintf(stderr, "no symbol %s\n", (name)); \
            return 1;                                  \
        }                                              \
        memcpy(&(var), &p_, sizeof(var));              \
    } while (0)

static int cycle(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    void_fn use_fake;
    reset_fn fake_reset;
    validate_fn validate;
    text_fn last_error;
    redact_fn redact;
    char out[512];
    if (lib == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    LOOKUP(lib, "hvdl_use_fake", use_fake);
    LOOKUP(lib, "hvdl_fake_reset", fake_reset);
    LOOKUP(lib, "hvdl_validate", validate);
    LOOKUP(lib, "hvdl_last_error", last_error);
    LOOKUP(lib, "hvdl_redact", redact);
    use_fake();
    /* Unscripted, so the fake answers 404: the call fills both slots of this thread. */
    if (validate("{\"APIKey\":\"unload-key\"}", out, (int)sizeof out) == 0 ||
        strstr(last_error(), "404") == NULL || redact("https://u:p@h/?apikey=k")[0] == '\0') {
        fprintf(stderr, "unexpected answer: %s\n", last_error());
        return 1;
    }
    fake_reset(); /* scripted state outlives an unload by design; a host resets it first */
    if (dlclose(lib) != 0) {
        fprintf(stderr, "cannot unload: %s\n", dlerror());
        return 1;
    }
    /* The loop means nothing unless the library really went away. */
    lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (lib != NULL) {
        fprintf(stderr, "the plug-in stayed loaded after dlclose\n");
        dlclose(lib);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    int cycles = argc > 2 ? atoi(argv[2]) : 100;
    int i;
    if (argc < 2) {
        fprintf(stderr, "usage: unload_loop PLUGIN [CYCLES]\n");
        return 2;
    }
    for (i = 0; i < cycles; i++)
        if (cycle(argv[1]) != 0) return 1;
    printf("unload_loop: %d cycles\n", cycles);
    return 0;
}
