#include "base/interrupt.h"

#include <string.h>

namespace {

volatile sig_atomic_t s_noted = 0;

void note_signal(int sig) {
    if (s_noted == 0) {
        s_noted = sig;
        return;
    }
    // Asked twice: the first one is being acted on too slowly, or not at all.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

interrupt_catcher::interrupt_catcher() {
    s_noted = 0;
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < count; ++i) {
        sigaction(signals[i], nullptr, &saved_[i]);
        // One that hvdl was started with ignored (nohup's SIGHUP) stays ignored.
        if (saved_[i].sa_handler != SIG_IGN) sigaction(signals[i], &sa, nullptr);
    }
}

interrupt_catcher::~interrupt_catcher() {
    for (size_t i = 0; i < count; ++i) sigaction(signals[i], &saved_[i], nullptr);
}

int interrupt_signal() { return s_noted; }

void interrupt_note(int sig) {
    if (s_noted == 0) s_noted = sig;
}

host_error interruption(const std::string& detail) {
    int sig = s_noted != 0 ? s_noted : SIGINT;
    return host_error(128 + sig, std::string("interrupted by SIG") + sigabbrev_np(sig) +
                                     (detail.empty() ? "" : "; " + detail));
}

void interrupt_forget() { s_noted = 0; }

void stop_if_interrupted() {
    if (s_noted != 0) throw interruption();
}
