/* A plug-in that is not the one hvdl drives: every export hvdl binds, with the version and
   runtime type the build gives it. Its operations print the settings they were handed, so a test
   sees at once whether hvdl gave it the key. */
#include <stdio.h>

#include "hvrch.h"

#if !defined(OTHER_VERSION) || !defined(OTHER_RUNTIME_TYPE)
#error "the plug-in's version and runtime type must be defined"
#endif

/* The validate, list, stream URL and download exports call the same static functions that the
   record from hvrch_get points to, and those end in one helper that prints the settings JSON and
   fails with HVRCH_E_AUTH. The exports pass NULL for io, which works because the static functions
   discard it. The remaining exports do no work beyond returning a constant or an argument, and no
   state is kept between calls. */
static int handed(const char* settings_json) {
    /* Giving NULL to %s is undefined in C, so missing settings are printed as the word NULL. */
    printf("the other plug-in was handed %s\n", settings_json != NULL ? settings_json : "NULL");
    return HVRCH_E_AUTH;
}

static int rec_validate(const halvex_io* io, const char* s, char* out, int cap) {
    (void)io, (void)out, (void)cap;
    return handed(s);
}
static int rec_list(const halvex_io* io, const char* s, const char* f, char* out, int cap) {
    (void)io, (void)f;
#ifdef OTHER_LISTS_A_FULL_PAGE
    /* 50 file items and nothing that leads further. */
    int n = 0;
    (void)s;
    n += snprintf(out, (size_t)cap, "[");
    for (int i = 1; i <= 50 && n < cap; i++)
        n += snprintf(out + n, (size_t)(cap - n),
                      "%s{\"name\":\"Old.%02d.mkv\",\"path\":\"https://dl.example/%d\","
                      "\"folder\":false,\"size\":1,\"locator\":\"https://dl.example/%d\","
                      "\"id\":\"o%d\"}",
                      i > 1 ? "," : "", i, i, i, i);
    if (n < cap) snprintf(out + n, (size_t)(cap - n), "]");
    return HVRCH_OK;
#else
    (void)out, (void)cap;
    return handed(s);
#endif
}
static int rec_entry(const halvex_io* io, const char* s, const char* e, char* out, int cap) {
    (void)io, (void)e, (void)out, (void)cap;
    return handed(s);
}

/* The initialiser is positional and must follow the field order of hvrch_handler. The last two
   slots share rec_entry because both take one string besides the settings. */
static const hvrch_handler s_record = {OTHER_RUNTIME_TYPE, 47,        rec_validate,
                                       rec_list,           rec_entry, rec_entry};

const hvrch_handler* hvrch_get(void) { return &s_record; }
int hvdl_allow_writes(int enable) { return enable; }
const char* hvdl_result_json(void) { return ""; }
const char* hvdl_last_error(void) { return "the other plug-in failed"; }
int hvdl_validate(const char* s, char* out, int cap) { return rec_validate(NULL, s, out, cap); }
int hvdl_list(const char* s, const char* f, char* out, int cap) {
    return rec_list(NULL, s, f, out, cap);
}
int hvdl_stream_url(const char* s, const char* e, char* out, int cap) {
    return rec_entry(NULL, s, e, out, cap);
}
int hvdl_download(const char* s, const char* c, char* out, int cap) {
    return rec_entry(NULL, s, c, out, cap);
}
const char* hvdl_version(void) { return OTHER_VERSION; }
const char* hvdl_base_url(void) { return "https://other.example/api"; }
int hvdl_parse_season_episode(const char* name, int* season, int* episode) {
    (void)name, (void)season, (void)episode;
    return 0;
}
int hvdl_is_torrent_file(const char* bytes, size_t n) {
    (void)bytes, (void)n;
    return 0;
}
int hvdl_is_magnet_link(const char* link) {
    (void)link;
    return 0;
}
/* The result is the caller's own pointer, valid as long as the argument is. */
const char* hvdl_redact(const char* url) { return url; }
int hvdl_use_fake(void) { return HVRCH_OK; }
int hvdl_fake_set(const char* method, const char* url, int http_code, const char* body) {
    (void)method, (void)url, (void)http_code, (void)body;
    return HVRCH_OK;
}
void hvdl_fake_reset(void) {}
