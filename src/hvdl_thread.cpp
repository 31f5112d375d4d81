// hvdl_thread: the per-thread slots and the out-of-memory note.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "hvdl_thread.h"

// The area of a thread lives under a key rather than in a `__thread` variable, because that
// would make the library depend on the dynamic loader's TLS entry point.
static pthread_once_t s_area_once = PTHREAD_ONCE_INIT;
static pthread_key_t s_area_key;
static int s_area_key_ok;
// The note of memory that ran out inside a transport call: a key of its own whose value is only
// ever NULL or the address of s_nomem, so that setting it needs no memory.
static pthread_key_t s_nomem_key;
static int s_nomem_key_ok;
static char s_nomem;

static void area_release(void* p) {
    hvdl_thread_texts* t = (hvdl_thread_texts*)p;
    free(t->result);
    free(t->error);
    free(t->fake_ret);
    free(t);
}

static void area_key_create(void) {
    s_area_key_ok = pthread_key_create(&s_area_key, area_release) == 0;
    s_nomem_key_ok = pthread_key_create(&s_nomem_key, NULL) == 0;
}

// A host may unload the plug-in while threads that used it live on; their ending would then
// call a destructor that is no longer mapped. Dropping the key at unload leaves their areas
// behind instead, and any later call finds no area and reads empty slots. The unloading
// thread's own area is the one that can go: a host that loads and unloads in a loop would
// otherwise lose one area per cycle.
__attribute__((destructor)) static void area_key_drop(void) {
    if (s_nomem_key_ok) {
        s_nomem_key_ok = 0;
        pthread_key_delete(s_nomem_key);
    }
    if (!s_area_key_ok) return;
    s_area_key_ok = 0;
    void* own = pthread_getspecific(s_area_key);
    if (own != NULL) {
        pthread_setspecific(s_area_key, NULL);
        area_release(own);
    }
    pthread_key_delete(s_area_key);
}

hvdl_thread_texts* hvdl_thread_texts_get(void) {
    pthread_once(&s_area_once, area_key_create);
    if (!s_area_key_ok) return NULL;
    hvdl_thread_texts* t = (hvdl_thread_texts*)pthread_getspecific(s_area_key);
    if (t != NULL) return t;
    t = (hvdl_thread_texts*)calloc(1, sizeof *t);
    if (t == NULL) return NULL;
    if (pthread_setspecific(s_area_key, t) != 0) {
        free(t);
        return NULL;
    }
    return t;
}

void hvdl_nomem_note(void) {
    pthread_once(&s_area_once, area_key_create);
    if (s_nomem_key_ok) pthread_setspecific(s_nomem_key, &s_nomem);
}

bool hvdl_nomem_take(void) {
    pthread_once(&s_area_once, area_key_create);
    if (!s_nomem_key_ok || pthread_getspecific(s_nomem_key) == NULL) return false;
    pthread_setspecific(s_nomem_key, NULL);
    return true;
}

// A heap copy of a text that is not empty, NULL for an empty one: an empty slot reads as "".
static char* slot_copy(const char* text) {
    size_t n = strlen(text);
    if (n == 0) return NULL;
    char* copy = (char*)malloc(n + 1);
    if (copy != NULL) memcpy(copy, text, n + 1);
    return copy;
}

// The copy is taken before the old text goes, so `text` may be the slot's own text.
static void slot_replace(char** slot, const char* text) {
    char* copy = slot_copy(text);
    free(*slot);
    *slot = copy;
}

static const char* slot_text(const char* slot) { return slot != NULL ? slot : ""; }

const char* hvdl_thread_result(void) {
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    return t != NULL ? slot_text(t->result) : "";
}

const char* hvdl_thread_error(void) {
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    return t != NULL ? slot_text(t->error) : "";
}

void hvdl_thread_clear_error(void) {
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    if (t != NULL) slot_replace(&t->error, "");
}

void hvdl_publish(int rc, const char* err, const char* json) {
    hvdl_publish_take(rc, err, json != NULL ? slot_copy(json) : NULL);
}

void hvdl_publish_take(int rc, const char* err, char* json) {
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    if (t == NULL) {
        free(json);
        return;
    }
    slot_replace(&t->error, rc != HVRCH_OK ? slot_text(err) : "");
    free(t->result);
    t->result = json;
}
