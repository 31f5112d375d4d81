// The handler record the host receives, the frame every operation runs in, and the write switch.
#include <stdlib.h>
#include <string.h>

#include "hvdl_account.h"
#include "hvdl_adding.h"
#include "hvdl_handler.h"
#include "hvdl_listing.h"
#include "hvdl_redact.h"
#include "hvdl_session.h"
#include "hvdl_thread.h"
#include "hvdl_wire.h"
#include "hvdl_yyjson.h"

// Adding downloads is off until the host switches it on. One word, written and read without a
// lock; the relaxed atomics compile to a plain store and load.
static int s_writes;

extern "C" HVDL_API int hvdl_allow_writes(int enable) {
    __atomic_store_n(&s_writes, enable != 0 ? 1 : 0, __ATOMIC_RELAXED);
    return HVRCH_OK;
}

static bool writes_allowed(void) { return __atomic_load_n(&s_writes, __ATOMIC_RELAXED) != 0; }

// ---- Handing the outcome to the host ---------------------------------------------------------

int hvdl_emit(const char* json, char* out, int cap) {
    return hvdl_emit_n(json, strlen(json), out, cap);
}

int hvdl_emit_n(const char* json, size_t len, char* out, int cap) {
    bool has_buffer = out != NULL && cap > 0;
    if (has_buffer && len + 1 <= (size_t)cap) {
        memcpy(out, json, len + 1);
        return HVRCH_OK;
    }
    if (has_buffer) out[0] = '\0';
    return HVRCH_E_BUFFER;
}

static int finish_failure(int rc, char* msg, const char* key, char* out, int cap) {
    // Messages are cut to fixed sizes, which can split a character, and a transport's error
    // text may not be UTF-8 at all; the host's JSON reader must still accept the error object.
    // Cleaning comes first: dropping bytes after masking could join two halves of the key.
    // A transport may quote the request URL, which carries the key, or the key itself; the
    // service may echo it in its own words: every spelling of it goes.
    hvdl_utf8_clean(msg);
    hvdl_scrub(msg, key);
    hvdl_buf obj = {};
    auto free_obj = scope_exit([&] { hvdl_buf_free(&obj); });
    hvdl_buf_adds(&obj, "{\"error\":");
    hvdl_buf_json_str(&obj, msg);
    hvdl_buf_adds(&obj, "}");
    // Only a failure's own code reaches the host; an error object that does not fit just leaves
    // an empty text behind.
    if (hvdl_buf_ok(&obj)) (void)hvdl_emit(obj.p, out, cap);
    hvdl_publish(rc, msg, "");
    return rc;
}

int hvdl_finish(int status, hvdl_buf* ok, char* msg, const char* key, char* out, int cap) {
    int rc = hvdl_result_code(status);
    if (rc != HVRCH_OK) return finish_failure(rc, msg, key, out, cap);
    if (ok->p == NULL) {
        int c = hvdl_emit("{}", out, cap);
        hvdl_publish(c, c != HVRCH_OK ? "output buffer too small" : "", "{}");
        return c;
    }
    // The result slot keeps the success JSON itself rather than a copy of it.
    int c = hvdl_emit_n(ok->p, ok->n, out, cap);
    hvdl_publish_take(c, c != HVRCH_OK ? "output buffer too small" : "", hvdl_buf_release(ok));
    return c;
}

// ---- The operation frame ---------------------------------------------------------------------

namespace {
enum frame_op { OP_VALIDATE, OP_LIST, OP_STREAM, OP_DOWNLOAD };
}  // namespace

static int list_folder(hvdl_op* op, const char* folder_id, hvdl_buf* res) {
    const char* f = hvdl_or_empty(folder_id);
    if (f[0] == '\0') return hvdl_do_list_root(op, res);
    if (strcmp(f, "downloader") == 0 || strcmp(f, "/downloader") == 0)
        return hvdl_do_list_downloader(op, 0, res);
    // The later pages exist only for hosts that asked for paging; to others they are unknown.
    long long page;
    if (op->sess->cfg->paging && hvdl_downloader_page(f, &page))
        return hvdl_do_list_downloader(op, page, res);
    if (strcmp(f, "seedbox") == 0 || strcmp(f, "/seedbox") == 0)
        return hvdl_do_list_seedbox(op, res);
    if (f[0] == 's' && f[1] != '\0') return hvdl_do_list_seedbox_item(op, f + 1, res);
    return hvdl_fail(op, HVRCH_E_NOTFOUND, "no such folder: %s", f);
}

static int run_work(hvdl_op* op, frame_op what, const char* arg, const char* link, hvdl_buf* res) {
    if (what == OP_VALIDATE) return hvdl_do_validate(op, op->sess->cfg->id, res);
    if (what == OP_LIST) return list_folder(op, arg, res);
    if (what == OP_STREAM) return hvdl_do_stream(op, link, res);
    return hvdl_do_download(op, arg, res);
}

static int run_in_session(hvdl_op* op, frame_op what, const halvex_io* io, const hvdl_cfg* cfg,
                          const char* arg, const char* link, hvdl_buf* res) {
    hvdl_sess s;
    int rc = hvdl_sess_open(op, &s, io, cfg);
    if (rc != HVRCH_OK) return rc;
    rc = run_work(op, what, arg, link, res);
    hvdl_sess_close(&s);
    op->sess = NULL;
    return rc;
}

// `arg` is the operation's third text: folder, entry or download configuration.
static int run_frame(frame_op what, const halvex_io* io, const char* settings_json, const char* arg,
                     char* out, int cap) {
    char msg[HVDL_MSG_SIZE] = {};
    hvdl_op op = {NULL, msg, sizeof msg, writes_allowed()};
    hvdl_buf res = {};
    hvdl_cfg cfg;
    char* link = NULL;
    auto release = scope_exit([&] {
        free(link);
        hvdl_buf_free(&res);
        hvdl_cfg_free(&cfg);
    });
    // Every JSON text goes through yyjson, the settings first: a release the plug-in was not
    // built for must not read even those.
    int rc = hvdl_yyjson_check(&op);
    if (rc == HVRCH_OK) rc = hvdl_cfg_parse(&op, settings_json, &cfg);
    if (rc != HVRCH_OK) return hvdl_finish(rc, &res, msg, NULL, out, cap);
    if (io == NULL)
        rc = hvdl_fail(&op, HVRCH_E_NETWORK, "no transport");
    else if (what == OP_STREAM)
        rc = hvdl_entry_link(&op, arg, &link);
    if (rc == HVRCH_OK) rc = run_in_session(&op, what, io, &cfg, arg, link, &res);
    return hvdl_finish(rc, &res, msg, cfg.apikey, out, cap);
}

static int h_validate(const halvex_io* io, const char* settings_json, char* out, int cap) {
    return run_frame(OP_VALIDATE, io, settings_json, NULL, out, cap);
}

static int h_list(const halvex_io* io, const char* settings_json, const char* folder_id, char* out,
                  int cap) {
    return run_frame(OP_LIST, io, settings_json, folder_id, out, cap);
}

static int h_stream_url(const halvex_io* io, const char* settings_json, const char* entry_json,
                        char* out, int cap) {
    return run_frame(OP_STREAM, io, settings_json, entry_json, out, cap);
}

static int h_download(const halvex_io* io, const char* settings_json, const char* config_json,
                      char* out, int cap) {
    return run_frame(OP_DOWNLOAD, io, settings_json, config_json, out, cap);
}

const hvrch_handler hvdl_handler = {"DEBRIDLINK", 47, h_validate, h_list, h_stream_url, h_download};

extern "C" HVDL_API const hvrch_handler* hvrch_get(void) { return &hvdl_handler; }
