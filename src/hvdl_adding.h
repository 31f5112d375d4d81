// hvdl_adding.h: the download configuration and the add operation. Not installed.
#ifndef HVDL_LIB_ADDING_H
#define HVDL_LIB_ADDING_H

#include "hvdl_text.h"

struct hvdl_dlcfg {
    char* link;
};

#define HVDL_MAX_LINK 3072

int hvdl_dlcfg_parse(hvdl_op* op, const char* config_json, hvdl_dlcfg* c);
void hvdl_dlcfg_free(hvdl_dlcfg* c);
// Adds the link of the download configuration `config_json` to the account, when the
// context's write switch allows it.
int hvdl_do_download(hvdl_op* op, const char* config_json, hvdl_buf* out);

#endif  // HVDL_LIB_ADDING_H
