// serve.h: the account served as a read-only WebDAV share until a signal ends it.
#ifndef HVDL_SERVE_H
#define HVDL_SERVE_H

#include "account/account.h"
#include "account/plugin.h"
#include "cli/options.h"
#include "transfer/curl_io.h"

// Refuses, before the key is read, what serve cannot run with: an address others can reach
// without a password, or without TLS unless --insecure-http says so; half of a pair of options.
// Throws usage_error.
void check_serve_command_line(const cli_options& o);

int cmd_serve(const cli_options& o, const plugin& p, const account& a,
              const curl_io_settings& transport);

#endif  // HVDL_SERVE_H
