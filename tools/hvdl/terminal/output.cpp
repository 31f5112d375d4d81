#include "terminal/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "base/host.h"
#include "hvrch.h"
#include "terminal/json.h"
#include "terminal/key_scrub.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"

void occupy_closed_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Read-only for 1 and 2, so that writing there still fails as it would have.
        int taken = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (taken >= 0 && taken != fd) close(taken);
    }
}

namespace {

// Every line on standard error leaves through here. Messages carry the service's and the
// user's text: the key is masked before anything else reads them, then they are shown
// terminal-safe, like every table, and on a terminal broken between words to its width rather
// than wherever the terminal wraps.
void write_error_line(const std::string& lead, const std::string& text) {
    std::string line = lead + terminal_safe(without_key(text, remembered_key()));
    if (isatty(STDERR_FILENO) == 1) line = wrap_text(line, terminal_columns(STDERR_FILENO) - 1);
    std::cerr << line << '\n';
}

}  // namespace

void print_error(const std::string& message) { write_error_line("hvdl: ", message); }

void print_error_detail(const std::string& line) { write_error_line("  ", line); }

void print_json_failure(const json_object& report, const std::string& items_json) {
    std::string text = json_without_key(report.text(), remembered_key());
    // The listing's items are the service's data, as a listing shows them, not a message: they
    // join the scrubbed report as they are, however many there are.
    if (!items_json.empty()) text.insert(text.size() - 1, ",\"items\":" + items_json);
    std::cout << text << '\n';
}

void print_note(const std::string& note) {
    size_t columns = output_columns();
    if (columns > 0)
        std::cout << wrap_text(terminal_safe(without_key(note, remembered_key())), columns) << '\n';
    else
        print_error(note);
}

int report_failure(bool json, const std::string& message, int status, int rc,
                   failure_reason why, const std::string& items_json) {
    if (!json) {
        print_error(message);
        return status;
    }
    json_object report;
    describe_failure(report, message, status, rc, why);
    print_json_failure(report, items_json);
    return status;
}

void describe_failure(json_object& report, const std::string& message, int status, int rc,
                      failure_reason why) {
    report.add("error", message).add("exit", static_cast<int64_t>(status));
    if (rc != 0)
        report.add("code", static_cast<int64_t>(rc)).add("name", std::string(hvrch_code_name(rc)));
    if (why != failure_reason::none) report.add("reason", std::string(reason_word(why)));
}

stdout_buffer::stdout_buffer() : saved_(std::cout.rdbuf(text_.rdbuf())) {}

stdout_buffer::~stdout_buffer() { std::cout.rdbuf(saved_); }

void stdout_buffer::discard() {
    text_.str("");
    std::cout.clear();
}

int stdout_buffer::finish(int status) {
    std::string text = text_.str();
    discard();
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            print_error(std::string("cannot write standard output: ") +
                        (n < 0 ? std::strerror(errno) : "nothing was written"));
            return status != exit_ok ? status : exit_host;
        }
        done += static_cast<size_t>(n);
    }
    return status;
}
