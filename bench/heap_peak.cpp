// Peak heap of the largest downloader listing, beside the size of the answer it lists, and the
// stripped size of the shared library beside its budget.
//
// Every heap call of the process goes through the counting allocator below, which adds up the
// usable size of every live block and remembers the highest total. Timing benchmarks live in
// another program so that they run on the plain allocator.
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hvdl_internal.h"
#include "table.h"

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t align, size_t n);
void __libc_free(void* p);
}

namespace {

std::atomic<long long> s_live{0};
std::atomic<long long> s_peak{0};

void note_alloc(void* p) {
    if (p == nullptr) return;
    long long now = s_live += (long long)malloc_usable_size(p);
    long long peak = s_peak.load();
    while (now > peak && !s_peak.compare_exchange_weak(peak, now)) {
    }
}

void note_free(void* p) {
    if (p != nullptr) s_live -= (long long)malloc_usable_size(p);
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    note_alloc(p);
    return p;
}

void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    note_alloc(p);
    return p;
}

void* realloc(void* p, size_t n) {
    long long old = p ? (long long)malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (q == nullptr && n != 0) return nullptr;  // failed: the old block stays
    s_live -= old;
    note_alloc(q);
    return q;
}

void* memalign(size_t align, size_t n) {
    void* p = __libc_memalign(align, n);
    note_alloc(p);
    return p;
}

void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void** out, size_t align, size_t n) {
    void* p = memalign(align, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) {
    note_free(p);
    __libc_free(p);
}

}  // extern "C"

namespace {

double mib(long long bytes) { return (double)bytes / (1024.0 * 1024.0); }

int heap_row() {
    const int rows = 65536;
    const size_t answer = bench::downloader_answer(rows).size();
    bench::script_fake(rows, 0);
    std::vector<char> out(answer * 2 + 65536);
    const hvrch_handler* h = hvrch_get();
    // A first listing creates the thread's slots; the root listing then leaves small texts in
    // them, so the measured call starts from the state a host thread is in between calls.
    int rc = h->list(hvdl_io_fake(), bench::kSettings, "downloader", out.data(), (int)out.size());
    h->list(hvdl_io_fake(), bench::kSettings, "", out.data(), (int)out.size());
    long long base = s_live.load();
    s_peak.store(base);
    if (rc == HVRCH_OK)
        rc = h->list(hvdl_io_fake(), bench::kSettings, "downloader", out.data(), (int)out.size());
    long long peak = s_peak.load() - base;
    long long kept = s_live.load() - base;
    if (rc != HVRCH_OK) {
        std::fprintf(stderr, "listing failed: %d %s\n", rc, hvdl_last_error());
        bench::print_row("8", "peak heap of the 65,536-row listing", "answer size", "failed",
                         "<= 4x", "no");
        return 1;
    }
    double ratio = (double)peak / (double)answer;
    bench::print_row("8",
                     "peak heap of the 65,536-row downloader listing (" +
                         bench::fmt("%.1f MiB", mib(peak)) + ", " +
                         bench::fmt("%.1f MiB", mib(kept)) + " kept in the result slot)",
                     "answer size (" + bench::fmt("%.1f MiB", mib((long long)answer)) + ")",
                     bench::fmt("%.2fx", ratio), "<= 4x", ratio <= 4 ? "yes" : "no");
    return 0;
}

// The peak of one yyjson read of the same answer: the floor under any reader that parses the
// answer with the default options while the answer itself is still held.
void yyjson_row() {
    const std::string answer = bench::downloader_answer(65536);
    long long base = s_live.load();
    s_peak.store(base);
    yyjson_doc* doc = yyjson_read(answer.data(), answer.size(), 0);
    long long peak = s_peak.load() - base;
    yyjson_doc_free(doc);
    bench::print_row("8",
                     "peak heap of one yyjson read of that answer (" +
                         bench::fmt("%.1f MiB", mib(peak)) + ")",
                     "answer size", bench::fmt("%.2fx", (double)peak / (double)answer.size()),
                     "", "");
}

void size_row(long long stripped) {
    const double budget = 150 * 1024;
    bench::print_row("9",
                     "stripped shared library (" + bench::fmt("%.1f KiB", stripped / 1024.0) + ")",
                     "budget of 150 KiB", bench::fmt("%.2fx", stripped / budget), "<= 1x",
                     stripped <= budget ? "yes" : "no");
}

}  // namespace

// Usage: hvdl_bench_heap [--header] [--stripped-size=BYTES]
int main(int argc, char** argv) {
    long long stripped = -1;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--header") == 0) bench::print_table_header();
        if (std::strncmp(argv[i], "--stripped-size=", 16) == 0) stripped = std::atoll(argv[i] + 16);
    }
    int rc = heap_row();
    yyjson_row();
    if (stripped >= 0) size_row(stripped);
    return rc;
}
