// The allocator shim. Defining malloc and friends in the executable interposes them for every
// library the process loads (yyjson and the C++ runtime included); the real work is forwarded
// to glibc's own entry points.
#include "alloc_shim.h"

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t n);
void __libc_free(void* p);
}

namespace {

// Per-thread counting state. Plain __thread data of the executable needs no allocation to
// reach, which matters inside malloc itself.
__thread bool t_armed;
__thread long t_count;
__thread long t_fail_at;
__thread bool t_injected;

// Blocks made while armed, as an open-addressing set that never allocates. 0 marks a free
// cell, 1 a removed one.
constexpr size_t kCells = size_t(1) << 16;
constexpr uintptr_t kFree = 0;
constexpr uintptr_t kGone = 1;
uintptr_t g_cells[kCells];
long g_live;
bool g_dirty;
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

struct SetLock {
    SetLock() {
        while (g_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SetLock() { g_lock.clear(std::memory_order_release); }
};

size_t cell_of(uintptr_t p) { return (p >> 4) * 0x9E3779B97F4A7C15ull >> 48; }

void die(const char* why) {
    ssize_t ignored = write(2, why, strlen(why));
    (void)ignored;
    abort();
}

void track(void* p) {
    SetLock hold;
    uintptr_t key = reinterpret_cast<uintptr_t>(p);
    for (size_t i = cell_of(key), probes = 0; probes < kCells; i = (i + 1) % kCells, probes++) {
        if (g_cells[i] == kFree || g_cells[i] == kGone) {
            g_cells[i] = key;
            g_live++;
            g_dirty = true;
            return;
        }
    }
    die("alloc_shim: too many live blocks made while armed\n");
}

// Removes `p` from the set; returns whether it was there.
bool untrack(void* p) {
    SetLock hold;
    if (g_live == 0) return false;
    uintptr_t key = reinterpret_cast<uintptr_t>(p);
    for (size_t i = cell_of(key), probes = 0; probes < kCells; i = (i + 1) % kCells, probes++) {
        if (g_cells[i] == kFree) return false;
        if (g_cells[i] == key) {
            g_cells[i] = kGone;
            g_live--;
            return true;
        }
    }
    return false;
}

// Counts one allocation request; true when this one is to fail.
bool should_fail() {
    if (!t_armed) return false;
    t_count++;
    if (t_count != t_fail_at) return false;
    t_injected = true;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
    if (should_fail()) return nullptr;
    void* p = __libc_malloc(n);
    if (p != nullptr && t_armed) track(p);
    return p;
}

void* calloc(size_t n, size_t size) {
    if (should_fail()) return nullptr;
    void* p = __libc_calloc(n, size);
    if (p != nullptr && t_armed) track(p);
    return p;
}

// A block keeps its tracking across reallocation: grown armed blocks stay tracked, and a block
// made before arming stays untracked however often it is grown.
void* realloc(void* p, size_t n) {
    if (p != nullptr && n == 0) {
        untrack(p);
        return __libc_realloc(p, 0);
    }
    if (should_fail()) return nullptr;
    bool armed_block = p == nullptr ? t_armed : untrack(p);
    void* q = __libc_realloc(p, n);
    if (q == nullptr) {
        if (armed_block && p != nullptr) track(p);
        return nullptr;
    }
    if (armed_block) track(q);
    return q;
}

void free(void* p) {
    if (p == nullptr) return;
    untrack(p);
    __libc_free(p);
}

}  // extern "C"

namespace alloc_shim {

void arm(long fail_at) {
    t_count = 0;
    t_fail_at = fail_at;
    t_injected = false;
    t_armed = true;
}

Tally disarm() {
    t_armed = false;
    return Tally{t_count, t_injected};
}

long live_blocks() {
    SetLock hold;
    return g_live;
}

void forget() {
    SetLock hold;
    if (g_dirty) memset(g_cells, 0, sizeof g_cells);
    g_live = 0;
    g_dirty = false;
}

}  // namespace alloc_shim
