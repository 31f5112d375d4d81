// ls.h: a folder of the account listed, and kept for the numbered commands after it.
#ifndef HVDL_LS_H
#define HVDL_LS_H

#include "account/account.h"
#include "account/listing_cache.h"
#include "account/plugin.h"
#include "cli/options.h"

int cmd_ls(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache);

#endif  // HVDL_LS_H
