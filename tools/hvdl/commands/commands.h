// commands.h: the reference host's commands, each run as a player would run it.
#ifndef HVDL_COMMANDS_H
#define HVDL_COMMANDS_H

#include "cli/options.h"

// Runs `o.command` (or --help, --version, a generated document); returns the process's exit
// code. Throws host_error and usage_error.
int run_command(const cli_options& o);

#endif  // HVDL_COMMANDS_H
