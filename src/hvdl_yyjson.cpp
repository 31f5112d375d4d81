// The check of the yyjson release the plug-in runs on.
#include "hvdl_yyjson.h"

static pthread_once_t s_bound_once = PTHREAD_ONCE_INIT;
static uint32_t s_bound;

static void read_bound(void) { s_bound = yyjson_version(); }

bool hvdl_yyjson_accepts(uint32_t version) { return (version >> 8) == (YYJSON_VERSION_HEX >> 8); }

int hvdl_yyjson_check(hvdl_op* op) {
    pthread_once(&s_bound_once, read_bound);
    uint32_t v = s_bound;
    if (hvdl_yyjson_accepts(v)) return HVRCH_OK;
    return hvdl_fail(op, HVRCH_E_NOTSUPPORTED,
                     "yyjson %u.%u.%u is loaded, and this plug-in needs %u.%u.x: load a matching "
                     "libyyjson first, or use a build of the plug-in with yyjson linked in",
                     (unsigned)(v >> 16), (unsigned)((v >> 8) & 0xff), (unsigned)(v & 0xff),
                     (unsigned)YYJSON_VERSION_MAJOR, (unsigned)YYJSON_VERSION_MINOR);
}
