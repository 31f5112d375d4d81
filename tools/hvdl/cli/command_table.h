// command_table.h: every command of hvdl, with its help text and whether it reaches the
// account, and every exit status hvdl ends with.
#ifndef HVDL_COMMAND_TABLE_H
#define HVDL_COMMAND_TABLE_H

#include <string>
#include <vector>

#include "cli/options.h"

table_view<command_def> command_defs();
// Every status hvdl ends with, in order, for --help and the man page.
std::vector<exit_status_doc> exit_statuses();

// How to give the API key, for messages and documents.
extern const char* const key_hint;

// The command called `name`, or null.
const command_def* find_command(const std::string& name);

#endif  // HVDL_COMMAND_TABLE_H
