// alloc_shim.h: the test program's own malloc, calloc, realloc and free, able to fail one chosen
// allocation of the calling thread and to tell which blocks made while armed are still live.
#ifndef ALLOC_SHIM_H
#define ALLOC_SHIM_H

#include <cstddef>

namespace alloc_shim {

// What one armed stretch saw.
struct Tally {
    long allocations;  // allocation requests counted while armed
    bool injected;     // whether the chosen one was failed
};

// Starts counting this thread's allocations; the `fail_at`-th one (1-based) returns NULL.
// `fail_at` 0 fails none. Allocations on other threads are never counted or failed.
void arm(long fail_at);

// Stops counting on this thread and reports what the stretch saw.
Tally disarm();

// Number of blocks allocated while armed (on any stretch since the last forget()) and not yet
// freed.
long live_blocks();

// Stops tracking every block recorded so far.
void forget();

}  // namespace alloc_shim

#endif  // ALLOC_SHIM_H
