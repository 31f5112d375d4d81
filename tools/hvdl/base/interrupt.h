// interrupt.h: Ctrl-C (SIGINT), SIGTERM and SIGHUP while an account command runs.
//
// The signal is noted rather than left to end the process on the spot: the transfer under way
// stops at its next step (within about a second), its progress line is taken off the screen, a
// download keeps its part, and the command ends with its own report, one line on stderr or the
// JSON error with --json, and the exit status 128 + N. A second signal ends hvdl at once, should
// anything fail to stop.
#ifndef HVDL_INTERRUPT_H
#define HVDL_INTERRUPT_H

#include <signal.h>

#include <string>

#include "base/host.h"

// Notes the three signals for its lifetime, forgetting any noted before, and puts the previous
// actions back when it goes. A signal ignored when it begins (as nohup leaves SIGHUP) stays
// ignored.
class interrupt_catcher {
public:
    interrupt_catcher();
    ~interrupt_catcher();
    interrupt_catcher(const interrupt_catcher&) = delete;
    interrupt_catcher& operator=(const interrupt_catcher&) = delete;

private:
    static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t count = sizeof signals / sizeof signals[0];
    struct sigaction saved_[count];
};

// The signal noted since the catcher was set up, or 0. Safe to call from libcurl's callbacks.
int interrupt_signal();

// Notes `sig` as if its handler had run: for a signal taken while it was blocked (the wait
// before a retry takes them with sigtimedwait).
void interrupt_note(int sig);

// The failure that ends an interrupted command: "interrupted by SIGINT", then `detail` (what
// was kept, say) after a semicolon, with the exit status 128 + N.
host_error interruption(const std::string& detail = "");

// Forgets the signal noted: for a command that a signal ends normally, once it has stopped.
void interrupt_forget();

// Ends the command (throws interruption()) once a signal has been noted.
void stop_if_interrupted();

#endif  // HVDL_INTERRUPT_H
