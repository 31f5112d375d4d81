/* Stands for another yyjson release that a host loaded before the plug-in: it defines only
   yyjson_version(), which answers the version in HVDL_TEST_YYJSON_VERSION ("0.9.0" and the
   like; 0.10.0 when unset or unreadable). A program linked with it puts it ahead of the
   plug-in's own libyyjson, the way a host's libyyjson.so.0 would be. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

uint32_t yyjson_version(void);

uint32_t yyjson_version(void) {
    unsigned major = 0;
    unsigned minor = 10;
    unsigned patch = 0;
    const char* v = getenv("HVDL_TEST_YYJSON_VERSION");
    if (v == NULL || sscanf(v, "%u.%u.%u", &major, &minor, &patch) != 3) return 0x000A00;
    return (uint32_t)((major << 16) | (minor << 8) | patch);
}
