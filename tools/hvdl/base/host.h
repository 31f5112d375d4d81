// host.h: what every part of the reference host shares: its failures, its exit codes and the
// one way it writes a message on standard error.
#ifndef HVDL_HOST_H
#define HVDL_HOST_H

#include <stdexcept>
#include <string>
#include <utility>

#include "base/failure_reason.h"

class json_object;

// Exit codes. A result code of the plug-in, -1 to -9, leaves the process as 10 + |code|, so a
// script can tell a refused key (11) from a network failure (14) without reading messages.
enum host_exit {
    exit_ok = 0,
    exit_no = 1,     // a yes/no utility answered no
    exit_usage = 2,  // the command line was wrong
    exit_host = 3,   // the host itself failed: plug-in not loadable, file unreadable, output lost
    exit_not_playable = 4,  // an item's link is not an http or https URL: nothing was started
    exit_file_server = 5,   // get: the file server answered an error, or a size that disagrees
    exit_result_base = 10,
};

inline int exit_for_result(int rc) { return rc == 0 ? exit_ok : exit_result_base - rc; }

// A failure on the host's side, with the exit code it ends the process with and, for a
// refusal a script may want to tell apart, its reason.
struct host_error : std::runtime_error {
    int exit_code;
    failure_reason reason;
    host_error(int code, const std::string& what, failure_reason why = failure_reason::none)
        : std::runtime_error(what), exit_code(code), reason(why) {}
};

// A mistake on the command line; the message says what to type instead.
struct usage_error : host_error {
    explicit usage_error(const std::string& what, failure_reason why = failure_reason::none)
        : host_error(exit_usage, what, why) {}
};

// Writes "hvdl: MESSAGE" as one line on standard error. Every message and warning leaves
// through here, the plug-in's (which may quote the network) included, scrubbed of the API key
// and made terminal-safe.
void print_error(const std::string& message);

// Writes `line`, indented, as one more line of the message before it, the same way.
void print_error_detail(const std::string& line);

// Writes `report`, an error object, as the one line of --json's standard output, scrubbed of
// the API key, with the member "items" added last when `items_json` holds a listing's items.
void print_json_failure(const json_object& report, const std::string& items_json = "");

// A note about the output ("there may be more"): after it on standard output when that is a
// terminal, where a person reads both; else as a line on standard error, so that a script
// reads only the rows.
void print_note(const std::string& note);

// Ends in failure: the message as one line on stderr, or with `json` as the one error object on
// stdout, {"error":MESSAGE,"exit":STATUS}, with "code" and "name" added when the plug-in's result
// code `rc` (0: none) caused it, "reason" when `why` names one, and "items" when `items_json`
// holds what was listed before the failure. Returns `status`.
int report_failure(bool json, const std::string& message, int status, int rc = 0,
                   failure_reason why = failure_reason::none, const std::string& items_json = "");

// Adds to `report` the members of that error object: "error", "exit", "code" and "name" when
// `rc` is not 0, and "reason" when `why` names one.
void describe_failure(json_object& report, const std::string& message, int status, int rc,
                      failure_reason why = failure_reason::none);

#endif  // HVDL_HOST_H
