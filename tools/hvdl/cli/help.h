// help.h: `hvdl --help` and `hvdl help COMMAND`, fitted to the terminal.
#ifndef HVDL_HELP_H
#define HVDL_HELP_H

#include <iosfwd>
#include <string>

// `hvdl --help`.
void print_help(std::ostream& os);
// `hvdl help NAME`; throws usage_error for an unknown command.
void print_command_help(std::ostream& os, const std::string& name);

#endif  // HVDL_HELP_H
