#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "render.h"
#include "terminal_text.h"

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
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    shown_ = true;
}

void progress_line::erase() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
}
