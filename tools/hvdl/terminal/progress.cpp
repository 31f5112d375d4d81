#include "terminal/progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terminal/render.h"
#include "terminal/terminal_text.h"

namespace {

// A terminal that may not know "erase to the end of the line" (an editor's shell buffer, a
// serial console) says so with TERM=dumb, or gives no TERM at all.
bool terminal_is_plain() {
    const char* term = std::getenv("TERM");
    return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

// The forms of the line, the fullest first and the shortest last: the percentage comes first in
// each, so that a glance finds it, and the short ones fit a terminal of 20 columns.
std::vector<std::string> progress_forms(const char* what, int64_t done, int64_t total, double rate,
                                        int64_t seconds) {
    const std::string clock = elapsed_clock(seconds);
    if (done < 0)
        return {clock + " " + what, clock + " " + std::string(what, std::strcspn(what, " "))};
    const std::string amount = human_size(done);
    const std::string per_second = rate >= 1 ? human_size(static_cast<int64_t>(rate)) + "/s" : "";
    if (total <= 0)
        return {clock + " " + what + " " + amount + (per_second.empty() ? "" : ", " + per_second),
                clock + " " + amount, amount};
    const int64_t percent = done >= total ? 100 : done * 100 / total;
    const std::string pct = std::to_string(percent) + "%";
    const std::string left =
        rate >= 1 && total > done
            ? elapsed_clock(static_cast<int64_t>(static_cast<double>(total - done) / rate)) +
                  " left"
            : "";
    std::string full = pct + " " + clock + " " + what + " " + amount + " of " + human_size(total);
    std::string middle = pct + " " + amount + " of " + human_size(total);
    if (!per_second.empty()) full += ", " + per_second;
    if (!left.empty()) {
        full += ", " + left;
        middle += ", " + left;
    }
    return {full, middle, left.empty() ? pct : pct + " " + left, pct};
}

}  // namespace

progress_line::progress_line(bool enabled) : enabled_(enabled), plain_(terminal_is_plain()) {}

progress_line::~progress_line() { erase(); }

void progress_line::show(const char* what, int64_t done, int64_t total, int64_t from) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
        return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double rate = done > from ? static_cast<double>(done - from) / seconds : 0;
    // Three columns to spare: the cursor's, and the "^C" the terminal echoes when the user
    // interrupts, which would otherwise wrap the line beyond erasing.
    size_t columns = terminal_columns(STDERR_FILENO);
    size_t room = columns > 3 ? columns - 3 : 0;
    std::vector<std::string> forms =
        progress_forms(what, done, total, rate, static_cast<int64_t>(seconds));
    std::string text = cut_to_width(forms.back(), room);
    for (const std::string& form : forms)
        if (display_width(form) <= room) {
            text = form;
            break;
        }
    draw(text);
}

// Over the last line drawn: with "erase to the end of the line", or with spaces where the
// terminal may not know it.
void progress_line::draw(const std::string& text) {
    size_t width = display_width(text);
    if (plain_) {
        std::string cover(shown_columns_ > width ? shown_columns_ - width : 0, ' ');
        std::fprintf(stderr, "\r%s%s", text.c_str(), cover.c_str());
    } else {
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
    }
    shown_columns_ = width;
    shown_ = true;
}

void progress_line::erase() {
    if (!shown_) return;
    if (plain_) {
        // Two more for the "^C" a Ctrl-C echoes after the line.
        std::string blank(shown_columns_ + 2, ' ');
        std::fprintf(stderr, "\r%s\r", blank.c_str());
    } else {
        std::fputs("\r\033[K", stderr);
    }
    shown_columns_ = 0;
    shown_ = false;
}
