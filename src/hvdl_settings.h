// hvdl_settings.h: the settings a host hands to every operation. Not installed.
#ifndef HVDL_LIB_SETTINGS_H
#define HVDL_LIB_SETTINGS_H

#include "hvdl_internal.h"

// Settings are a few hundred bytes at most in practice: read in this much room of the record
// itself, they cost no heap call.
#define HVDL_SETTINGS_AREA 4096

// The settings of one operation. Its texts are no copies: they point into the document read
// from the settings, which the record keeps, in its own room when it fits, until
// hvdl_cfg_free(). A record is therefore never copied or moved once parsed.
struct hvdl_cfg {
    const char* apikey = NULL;  // trimmed; NULL when empty
    const char* id = NULL;      // trimmed; NULL when empty
    bool paging = false;        // the host follows the downloader store's next-page folders
    yyjson_doc* doc = NULL;     // what the texts point into
    char digits[2][24];         // a key or ID given as an integer, in decimal
    char area[HVDL_SETTINGS_AREA];
};

#define HVDL_MAX_SETTINGS 1048576

int hvdl_cfg_parse(hvdl_op* op, const char* settings_json, hvdl_cfg* c);
void hvdl_cfg_free(hvdl_cfg* c);

#endif  // HVDL_LIB_SETTINGS_H
