// option_table.h: every option of hvdl, with its help text and what it sets.
#ifndef HVDL_OPTION_TABLE_H
#define HVDL_OPTION_TABLE_H

#include <string>

#include "cli/options.h"

table_view<option_def> option_defs();

// "--timeout SECONDS", "-h, --help".
std::string option_heading(const option_def& d);

// The option called `name` ("--json", "-h"), or null.
const option_def* find_option(const std::string& name);

// Whether `command`'s help lists option `d`.
bool option_applies(const option_def& d, const command_def& command);

// What --key and its like do: refuse, since a key on the command line shows in the process list.
[[noreturn]] void refuse_key_argument(cli_options& o, const std::string& value);

#endif  // HVDL_OPTION_TABLE_H
