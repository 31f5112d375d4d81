// parser.h: hvdl's command line read against the option and command tables.
#ifndef HVDL_PARSER_H
#define HVDL_PARSER_H

#include <string>
#include <vector>

#include "base/host.h"
#include "cli/options.h"

// The candidate nearest to `word` when it is near enough to be a slip of the fingers, else "".
std::string nearest(const std::string& word, const std::vector<std::string>& candidates);
// The usage_error for a command name that names none, with the nearest one suggested.
usage_error unknown_command(const std::string& name);

// Reads the command line. Throws usage_error for anything it cannot honour.
cli_options parse_command_line(int argc, char** argv);

// True when --json stands among the options, so that even a command line that fails to parse
// can answer in JSON.
bool json_requested(int argc, char** argv);

#endif  // HVDL_PARSER_H
