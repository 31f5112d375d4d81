// command_report.h: what every command shares: its arguments checked, its answer shown, and
// its failures in the user's words.
#ifndef HVDL_COMMAND_REPORT_H
#define HVDL_COMMAND_REPORT_H

#include <yyjson.h>

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "account/account.h"
#include "base/host.h"
#include "cli/options.h"
#include "commands/selection.h"
#include "terminal/json.h"
#include "terminal/terminal_text.h"

// The plug-in's message in the user's words where the plug-in speaks of its own interface, and
// for a refused key, where that key came from and how to give another.
std::string user_message(const cli_options& o, const op_result& r);

// A failed operation as the user hears of it: its message and exit status, and the result code
// behind them.
struct failure_report {
    std::string message;
    int status;
    int rc;
};

failure_report plugin_failure_report(const cli_options& o, const op_result& r);

// Ends a failed operation with its message and exit status.
int report_plugin_failure(const cli_options& o, const op_result& r);

// Ends an operation: a failure as above; else the plug-in's JSON (made terminal-safe) with
// --json, or the readable form that `readable` prints from the parsed answer.
template <class Readable>
int show(const cli_options& o, const op_result& r, Readable readable) {
    if (r.rc != HVRCH_OK) return report_plugin_failure(o, r);
    if (o.json) {
        std::cout << json_terminal_safe(r.json) << '\n';
    } else {
        json_doc doc(r.json);
        readable(doc.root());
    }
    return exit_ok;
}

// Throws the command's usage unless it was given from `min` to `max` arguments.
void need_args(const cli_options& o, size_t min, size_t max);

// A record as lines of a label and its value, fitted to the terminal.
void print_fields(const std::vector<std::vector<std::string>>& fields);

// --episode matched no file or several: the message and the files to choose from.
int report_episode_choice(const cli_options& o, const episode_choice_error& e);

#endif  // HVDL_COMMAND_REPORT_H
