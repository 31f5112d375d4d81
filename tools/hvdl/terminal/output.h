// output.h: standard output and standard error as hvdl uses them.
#ifndef HVDL_OUTPUT_H
#define HVDL_OUTPUT_H

#include <sstream>
#include <streambuf>
#include <string>

#include "base/failure_reason.h"

class json_object;

// Gives every one of the descriptors 0, 1 and 2 that the caller left closed to /dev/null, opened
// so that nothing can be written or read through it. Otherwise the next file hvdl opens (the
// listing, the plug-in) would take the number, and standard output would land in that file.
void occupy_closed_standard_fds();

// Everything the command prints on std::cout, held until the command ends and then written in
// one go, so that a failed write (a full disk, a closed descriptor, a reader that went away) is
// seen and reported instead of ending in success.
class stdout_buffer {
public:
    stdout_buffer();
    ~stdout_buffer();
    stdout_buffer(const stdout_buffer&) = delete;
    stdout_buffer& operator=(const stdout_buffer&) = delete;

    // Forgets what was printed so far (a failure replaces it with its own report).
    void discard();
    // Writes what was printed to descriptor 1 and returns `status`; when the write fails, says
    // so in one line on standard error and returns a failure status instead. A reader that went
    // away while SIGPIPE keeps its default action ends the process quietly, as usual.
    int finish(int status);

private:
    std::ostringstream text_;
    std::streambuf* saved_;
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

#endif  // HVDL_OUTPUT_H
