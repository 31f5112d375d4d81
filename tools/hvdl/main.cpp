// hvdl: the reference host of the Debrid-Link handler plug-in.
//
// It loads the plug-in with dlopen, takes the handler record from hvrch_get and drives it the
// way a media player does, over a real HTTPS transport (libcurl). With --demo it selects the
// plug-in's own fake transport and a scripted sample account instead, and runs offline.
#include <new>
#include <string>

#include "base/host.h"
#include "cli/parser.h"
#include "commands/commands.h"
#include "terminal/output.h"

namespace {

// A failure of hvdl itself; with --json its report replaces anything printed before it.
int report_host_failure(bool json, stdout_buffer& out, int status, const std::string& message,
                        failure_reason why = failure_reason::none) {
    if (json) out.discard();
    return report_failure(json, message, status, 0, why);
}

}  // namespace

int main(int argc, char** argv) {
    occupy_closed_standard_fds();
    stdout_buffer out;
    bool json = json_requested(argc, argv);
    int status;
    try {
        status = run_command(parse_command_line(argc, argv));
    } catch (const host_error& e) {
        status = report_host_failure(json, out, e.exit_code, e.what(), e.reason);
    } catch (const std::bad_alloc&) {
        status = report_host_failure(json, out, exit_host, "out of memory");
    } catch (const std::exception& e) {
        status = report_host_failure(json, out, exit_host, e.what());
    }
    return out.finish(status);
}
