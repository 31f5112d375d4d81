// The flat exports: transport selection, the per-thread result slots, the operations without a
// transport argument, the library's fixed facts and the thin utility wrappers.
#include <stdlib.h>
#include <string.h>

#include "hvdl_exports.h"
#include "hvdl_handler.h"
#include "hvdl_io.h"
#include "hvdl_redact.h"
#include "hvdl_season.h"
#include "hvdl_text.h"
#include "hvdl_torrent.h"
#include "hvdl_version.h"

// ---- Transport selection ---------------------------------------------------------------------

// NULL stands for the built-in default transport, which this build does not have.
static const halvex_io* g_io;
static halvex_io g_user_io;
static hvdl_lock_t g_io_lock = HVDL_LOCK_INIT;

extern "C" HVDL_API int hvdl_set_io(const halvex_io* io) {
    if (io != NULL && (io->http_get == NULL || io->http_post == NULL)) return HVRCH_E_CONFIG;
    hvdl_locked lock(&g_io_lock);
    if (io == NULL) {
        g_io = NULL;
        return HVRCH_OK;
    }
    g_user_io = *io;
    g_io = &g_user_io;
    return HVRCH_OK;
}

extern "C" HVDL_API int hvdl_use_curl(void) {
    if (hvdl_io_curl() == NULL) return HVRCH_E_NOTSUPPORTED;
    hvdl_locked lock(&g_io_lock);
    g_io = NULL;
    return HVRCH_OK;
}

extern "C" HVDL_API int hvdl_use_fake(void) {
    hvdl_locked lock(&g_io_lock);
    g_io = hvdl_io_fake();
    return HVRCH_OK;
}

const halvex_io* hvdl_io_current(halvex_io* snap) {
    hvdl_locked lock(&g_io_lock);
    const halvex_io* cur = g_io != NULL ? g_io : hvdl_io_curl();
    if (cur == NULL) return NULL;
    *snap = *cur;
    return snap;
}

// ---- Per-thread texts ------------------------------------------------------------------------

// Everything one thread keeps between calls. The texts come first so that the record handed to
// the other modules is the start of the area; the redaction area lives here too, because a
// `__thread` array would make the library depend on the dynamic loader's TLS entry point.
namespace {
struct thread_area {
    hvdl_thread_texts texts;
    char buf[2048];
};
}  // namespace

static pthread_once_t s_area_once = PTHREAD_ONCE_INIT;
static pthread_key_t s_area_key;
static int s_area_key_ok;
// The note of memory that ran out inside a transport call: a key of its own whose value is only
// ever NULL or the address of s_nomem, so that setting it needs no memory.
static pthread_key_t s_nomem_key;
static int s_nomem_key_ok;
static char s_nomem;

static void area_release(void* p) {
    thread_area* a = (thread_area*)p;
    free(a->texts.result);
    free(a->texts.error);
    free(a->texts.fake_ret);
    free(a);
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

static thread_area* thread_area_get(void) {
    pthread_once(&s_area_once, area_key_create);
    if (!s_area_key_ok) return NULL;
    thread_area* a = (thread_area*)pthread_getspecific(s_area_key);
    if (a != NULL) return a;
    a = (thread_area*)calloc(1, sizeof *a);
    if (a == NULL) return NULL;
    if (pthread_setspecific(s_area_key, a) != 0) {
        free(a);
        return NULL;
    }
    return a;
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

hvdl_thread_texts* hvdl_thread_texts_get(void) {
    thread_area* a = thread_area_get();
    return a != NULL ? &a->texts : NULL;
}

// The copy is taken before the old text goes, so `text` may be the slot's own text. An empty
// slot reads as "", so an empty text needs no copy.
static void slot_replace(char** slot, const char* text) {
    char* copy = text[0] != '\0' ? hvdl_strdup(text) : NULL;
    free(*slot);
    *slot = copy;
}

void hvdl_publish(int rc, const char* err, const char* json) {
    hvdl_publish_take(rc, err, json != NULL && json[0] != '\0' ? hvdl_strdup(json) : NULL);
}

void hvdl_publish_take(int rc, const char* err, char* json) {
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    if (t == NULL) {
        free(json);
        return;
    }
    slot_replace(&t->error, rc != HVRCH_OK ? hvdl_or_empty(err) : "");
    free(t->result);
    t->result = json;
}

extern "C" HVDL_API const char* hvdl_result_json(void) {
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    return t != NULL ? hvdl_or_empty(t->result) : "";
}

extern "C" HVDL_API const char* hvdl_last_error(void) {
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    return t != NULL ? hvdl_or_empty(t->error) : "";
}

// ---- Flat operations -------------------------------------------------------------------------

static bool has_buffer(const char* out, int cap) { return out != NULL && cap > 0; }

// Without a buffer every success ends as "output buffer too small"; when its JSON did reach the
// result slot, that is the answer the caller asked for, so it counts as success.
static int slot_mode_result(int rc) {
    if (rc != HVRCH_E_BUFFER || hvdl_result_json()[0] == '\0') return rc;
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    slot_replace(&t->error, "");
    return HVRCH_OK;
}

// Runs one record operation on a snapshot of the current transport. `args` are the operation's
// texts between the transport and the output buffer.
template <class Op, class... Texts>
static int run_flat(Op op, char* out_json, int cap, Texts... args) {
    halvex_io snap;
    const halvex_io* io = hvdl_io_current(&snap);
    if (has_buffer(out_json, cap)) return op(io, args..., out_json, cap);
    return slot_mode_result(op(io, args..., NULL, 0));
}

extern "C" HVDL_API int hvdl_validate(const char* settings_json, char* out_json, int cap) {
    return run_flat(hvdl_handler.validate, out_json, cap, settings_json);
}

extern "C" HVDL_API int hvdl_list(const char* settings_json, const char* folder_id, char* out_json,
                                  int cap) {
    return run_flat(hvdl_handler.list, out_json, cap, settings_json, folder_id);
}

extern "C" HVDL_API int hvdl_stream_url(const char* settings_json, const char* entry_json,
                                        char* out_json, int cap) {
    return run_flat(hvdl_handler.stream_url, out_json, cap, settings_json, entry_json);
}

extern "C" HVDL_API int hvdl_download(const char* settings_json, const char* config_json,
                                      char* out_json, int cap) {
    return run_flat(hvdl_handler.download, out_json, cap, settings_json, config_json);
}

// ---- Fixed facts -----------------------------------------------------------------------------

extern "C" HVDL_API const char* hvdl_version(void) { return HVDL_VERSION_STRING; }

extern "C" HVDL_API const char* hvdl_runtime_type(void) { return hvdl_handler.runtime_type; }

extern "C" HVDL_API int hvdl_caps(void) { return (int)hvdl_handler.caps; }

extern "C" HVDL_API const char* hvdl_base_url(void) { return HVDL_BASE_URL; }

// ---- Utilities -------------------------------------------------------------------------------

extern "C" HVDL_API int hvdl_parse_season_episode(const char* filename, int* out_season,
                                                  int* out_episode) {
    int season = 0;
    int episode = 0;
    if (!hvdl_season_episode(filename, &season, &episode)) return 0;
    if (out_season != NULL) *out_season = season;
    if (out_episode != NULL) *out_episode = episode;
    return 1;
}

extern "C" HVDL_API int hvdl_is_torrent_file(const char* bytes, size_t n) {
    return hvdl_sniff_torrent((const unsigned char*)bytes, n);
}

extern "C" HVDL_API int hvdl_is_magnet_link(const char* link) { return hvdl_link_is_magnet(link); }

extern "C" HVDL_API const char* hvdl_redact(const char* url) {
    thread_area* a = thread_area_get();
    if (a == NULL) return "";
    hvdl_redact_into(url, a->buf, sizeof a->buf);
    return a->buf;
}
