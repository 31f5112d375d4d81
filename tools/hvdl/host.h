// host.h: what every part of the reference host shares: its failures, its exit codes and the
// one way it writes a message on standard error.
#ifndef HVDL_HOST_H
#define HVDL_HOST_H

#include <stdexcept>
#include <string>
#include <utility>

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

// A failure on the host's side, with the exit code it ends the process with, and for a
// refusal a stable word that says what was refused (--json's "reason"; "" when none).
struct host_error : std::runtime_error {
    int exit_code;
    std::string reason;
    host_error(int code, const std::string& what, std::string why = "")
        : std::runtime_error(what), exit_code(code), reason(std::move(why)) {}
};

// The words of --json's "reason", each listed with its meaning in the man page.
namespace refusal {
constexpr const char* key_file_folder = "key-file-folder";
constexpr const char* key_file_device = "key-file-device";
constexpr const char* key_file_timeout = "key-file-timeout";
}  // namespace refusal

// A mistake on the command line; the message says what to type instead.
struct usage_error : host_error {
    explicit usage_error(const std::string& what) : host_error(exit_usage, what) {}
};

// Writes "hvdl: MESSAGE" as one line on standard error. Every message and warning leaves
// through here, the plug-in's (which may quote the network) included, scrubbed of the API key
// and made terminal-safe.
void print_error(const std::string& message);

// Writes `line`, indented, as one more line of the message before it, the same way.
void print_error_detail(const std::string& line);

// Writes `report`, an error object, as the one line of --json's standard output, scrubbed of
// the API key.
void print_json_failure(const json_object& report);

// A note about the output ("there may be more"): after it on standard output when that is a
// terminal, where a person reads both; else as a line on standard error, so that a script
// reads only the rows.
void print_note(const std::string& note);

// Ends in failure: the message as one line on stderr, or with `json` as the one error object on
// stdout, {"error":MESSAGE,"exit":STATUS}, with "reason" added for a refusal that has one
// (`reason`, "" for none) and "code" and "name" when the plug-in's result code `rc` (0: none)
// caused it. Returns `status`.
int report_failure(bool json, const std::string& message, int status, int rc = 0,
                   const std::string& reason = "");

#endif  // HVDL_HOST_H
