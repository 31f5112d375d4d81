// utilities.h: the commands that reach neither the account nor the network: the plug-in's
// facts and tests, help and the versions.
#ifndef HVDL_UTILITIES_H
#define HVDL_UTILITIES_H

#include "account/plugin.h"
#include "cli/options.h"

int cmd_info(const cli_options& o, const plugin& p);
int cmd_episode(const cli_options& o, const plugin& p);
int cmd_is_torrent(const cli_options& o, const plugin& p);
int cmd_is_magnet(const cli_options& o, const plugin& p);
int cmd_redact(const cli_options& o, const plugin& p);
int cmd_help(const cli_options& o);
// The host's version comes first, so that it shows even when the plug-in will not load.
int cmd_version(const cli_options& o);

#endif  // HVDL_UTILITIES_H
