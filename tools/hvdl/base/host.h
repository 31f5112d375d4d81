// host.h: what every part of the reference host shares: its failures and its exit codes.
#ifndef HVDL_HOST_H
#define HVDL_HOST_H

#include <stdexcept>
#include <string>
#include <utility>

#include "base/failure_reason.h"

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

#endif  // HVDL_HOST_H
