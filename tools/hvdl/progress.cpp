#include "progress.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "render.h"
#include "terminal_text.h"

namespace {

constexpr int s_ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Ctrl-C while the line shows: take the line (and the "^C" echoed into it) off the screen, then
// end as the signal would have ended hvdl.
void erase_and_end(int sig) {
    static const char erase_line[] = "\r\033[K";
    ssize_t written = write(STDERR_FILENO, erase_line, sizeof erase_line - 1);
    (void)written;
    signal(sig, SIG_DFL);
    raise(sig);
}

// Only where the signal would end hvdl anyway: a command that handles it (get) erases the line
// itself.
void erase_on_ending_signals(bool on) {
    for (int sig : s_ending_signals) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if (on ? now.sa_handler != SIG_DFL : now.sa_handler != erase_and_end) continue;
        struct sigaction want {};
        want.sa_handler = on ? erase_and_end : SIG_DFL;
        sigemptyset(&want.sa_mask);
        sigaction(sig, &want, nullptr);
    }
}

}  // namespace

progress_line::progress_line(bool enabled) : enabled_(enabled) {}

progress_line::~progress_line() { erase(); }

void progress_line::show(const char* what, int64_t done, int64_t total, int64_t from) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
        return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    // The time comes first, so that a narrow terminal cuts the words, not the clock.
    std::string text = "hvdl: " + elapsed_clock(static_cast<int64_t>(seconds)) + " " + what;
    if (done >= 0) {
        text += " " + human_size(done);
        if (total > 0) text += " of " + human_size(total);
        double rate = done > from ? static_cast<double>(done - from) / seconds : 0;
        if (rate >= 1) text += ", " + human_size(static_cast<int64_t>(rate)) + "/s";
        if (rate >= 1 && total > done)
            text += ", " + elapsed_clock(static_cast<int64_t>((total - done) / rate)) + " left";
    }
    // Three columns to spare: the cursor's, and the "^C" the terminal echoes when the user
    // interrupts, which would otherwise wrap the line beyond erasing.
    size_t columns = terminal_columns(STDERR_FILENO);
    text = cut_to_width(text, columns > 3 ? columns - 3 : 0);
    if (!shown_) erase_on_ending_signals(true);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    shown_ = true;
}

void progress_line::erase() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    erase_on_ending_signals(false);
    shown_ = false;
}
