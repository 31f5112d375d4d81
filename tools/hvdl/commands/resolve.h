// resolve.h: an item's link, printed (url) or handed to the media player (play).
#ifndef HVDL_RESOLVE_H
#define HVDL_RESOLVE_H

#include "account/account.h"
#include "account/listing_cache.h"
#include "account/plugin.h"
#include "cli/options.h"

int cmd_url(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache);
int cmd_play(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache);

#endif  // HVDL_RESOLVE_H
