// hvdl_settings.h: the settings a host hands to every operation. Not installed.
#ifndef HVDL_LIB_SETTINGS_H
#define HVDL_LIB_SETTINGS_H

#include "hvdl_internal.h"

struct hvdl_cfg {
    char* apikey;
    char* id;
    bool paging;  // the host follows the downloader store's next-page folders
};

#define HVDL_MAX_SETTINGS 1048576

int hvdl_cfg_parse(hvdl_op* op, const char* settings_json, hvdl_cfg* c);
void hvdl_cfg_free(hvdl_cfg* c);

#endif  // HVDL_LIB_SETTINGS_H
