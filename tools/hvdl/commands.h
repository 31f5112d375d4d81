// commands.h: the reference host's commands, each run as a player would run it.
#ifndef HVDL_COMMANDS_H
#define HVDL_COMMANDS_H

#include <string>
#include <vector>

#include "curl_io.h"

struct cli_options {
    std::string plugin_path;
    std::string key_file;
    bool json = false;          // print the plug-in's JSON as it came
    bool demo = false;          // the plug-in's fake with the sample account, no network
    bool allow_writes = false;  // let `add` change the account
    bool help = false;
    curl_io_settings transport;
    std::string command;
    std::vector<std::string> args;
};

// Runs `o.command`; returns the process's exit code. Throws host_error and usage_error.
int run_command(const cli_options& o);

#endif  // HVDL_COMMANDS_H
