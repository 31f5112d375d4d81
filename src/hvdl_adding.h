// hvdl_adding.h: the download configuration and the add operation. Not installed.
#ifndef HVDL_LIB_ADDING_H
#define HVDL_LIB_ADDING_H

#include "hvdl_session.h"

struct hvdl_dlcfg {
    char* link;
};

#define HVDL_MAX_LINK 3072

int hvdl_dlcfg_parse(const char* config_json, hvdl_dlcfg* c, char* msg, size_t mn);
void hvdl_dlcfg_free(hvdl_dlcfg* c);
int hvdl_do_download(hvdl_sess* s, const char* config_json, int writes_allowed, hvdl_buf* out,
                     char* msg, size_t mn);

#endif  // HVDL_LIB_ADDING_H
