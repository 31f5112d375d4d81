#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "host.h"
#include "terminal_text.h"

void occupy_closed_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Since open takes the lowest free number and earlier passes filled the lower ones, the
        // new descriptor lands on fd itself.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Read-only for 1 and 2, so that writing there still fails as it would have.
        int taken = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (taken >= 0 && taken != fd) close(taken);
    }
}

// Messages carry the service's and the user's text: shown terminal-safe, like every table.
void print_error(const std::string& message) {
    std::cerr << "hvdl: " << terminal_safe(message) << '\n';
}

// text_ is declared before saved_, so its buffer exists by the time std::cout is pointed at it.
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
        // An interrupted write moved nothing and is repeated; a short one advances done, so the
        // next call resumes at the first unsent byte.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            print_error(std::string("cannot write standard output: ") +
                        (n < 0 ? std::strerror(errno) : "nothing was written"));
            // A failure the command already had outranks the failed write.
            return status != exit_ok ? status : exit_host;
        }
        done += static_cast<size_t>(n);
    }
    return status;
}
