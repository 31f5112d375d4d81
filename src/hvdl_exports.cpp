// The flat exports: transport selection, the per-thread result slots, the operations without a
// transport argument, the library's fixed facts and the thin utility wrappers.
#include <stdlib.h>
#include <string.h>

#include "hvdl_handler.h"
#include "hvdl_io.h"
#include "hvdl_redact.h"
#include "hvdl_season.h"
#include "hvdl_text.h"
#include "hvdl_thread.h"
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

// Copies the current transport into `*snap` under the transport lock and returns `snap`, or
// returns NULL when no transport is selected. Flat operations run on the copy, so a concurrent
// hvdl_set_io() never shows them a half-written record.
static const halvex_io* io_current(halvex_io* snap) {
    hvdl_locked lock(&g_io_lock);
    const halvex_io* cur = g_io != NULL ? g_io : hvdl_io_curl();
    if (cur == NULL) return NULL;
    *snap = *cur;
    return snap;
}

// ---- Per-thread slots ------------------------------------------------------------------------

extern "C" HVDL_API const char* hvdl_result_json(void) { return hvdl_thread_result(); }

extern "C" HVDL_API const char* hvdl_last_error(void) { return hvdl_thread_error(); }

// ---- Flat operations -------------------------------------------------------------------------

static bool has_buffer(const char* out, int cap) { return out != NULL && cap > 0; }

// Without a buffer every success ends as "output buffer too small"; when its JSON did reach the
// result slot, that is the answer the caller asked for, so it counts as success.
static int slot_mode_result(int rc) {
    if (rc != HVRCH_E_BUFFER || hvdl_thread_result()[0] == '\0') return rc;
    hvdl_thread_clear_error();
    return HVRCH_OK;
}

// Runs one record operation on a snapshot of the current transport. `args` are the operation's
// texts between the transport and the output buffer.
template <class Op, class... Texts>
static int run_flat(Op op, char* out_json, int cap, Texts... args) {
    halvex_io snap;
    const halvex_io* io = io_current(&snap);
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
    hvdl_thread_texts* t = hvdl_thread_texts_get();
    if (t == NULL) return "";
    hvdl_redact_into(url, t->redacted, sizeof t->redacted);
    return t->redacted;
}
