// get.h: a file of the account, or several, fetched to disk through hvdl's own transport.
#ifndef HVDL_GET_H
#define HVDL_GET_H

#include "account/account.h"
#include "account/listing_cache.h"
#include "account/plugin.h"
#include "cli/options.h"
#include "transfer/curl_io.h"

int cmd_get(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache,
            const curl_io_settings& transport);

#endif  // HVDL_GET_H
