// Peak heap of the largest downloader listing, beside the size of the answer it lists, its
// resident peak, the heap calls of one validate and those of each real shape in the library
// and its twins, and the stripped size of the shared library beside its budget.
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
#include "hvdl_io.h"
#include "table.h"
#include "twins.h"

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
std::atomic<long long> s_calls{0};  // malloc, calloc, realloc and aligned allocations

void note_alloc(void* p) {
    s_calls++;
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

// The process's resident peak in bytes (VmHWM), or -1 when the kernel does not report it.
long long resident_peak() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) break;
    std::fclose(f);
    return kib < 0 ? -1 : kib * 1024;
}

// Sets the resident peak back to what is resident now; false when the kernel does not allow it.
bool reset_resident_peak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

struct Peak {
    long long heap;      // counted, above what was live before
    long long resident;  // VmHWM above the resident size before, or -1
    long long kept;      // still live afterwards
    int rc;
};

template <class F>
Peak measure(F call) {
    long long base = s_live.load();
    s_peak.store(base);
    long long rss = reset_resident_peak() ? resident_peak() : -1;
    Peak p;
    p.rc = call();
    p.heap = s_peak.load() - base;
    p.kept = s_live.load() - base;
    long long hwm = rss >= 0 ? resident_peak() : -1;
    p.resident = hwm >= 0 ? hwm - rss : -1;
    return p;
}

std::string resident_text(const Peak& p, size_t answer) {
    if (p.resident < 0) return "resident peak not available";
    return "resident peak " + bench::fmt("%.1f MiB", mib(p.resident)) + ", " +
           bench::fmt("%.2fx", (double)p.resident / (double)answer);
}

const int kRows = 65536;

// One 65,536-row listing through `io`. A first listing creates the thread's slots; the root
// listing then leaves small texts in them, so the measured call starts from the state a host
// thread is in between calls.
int listing_row(const char* road, const halvex_io* io, size_t answer, bool goal) {
    std::vector<char> out(answer * 2 + 65536);
    const hvrch_handler* h = hvrch_get();
    int rc = h->list(io, bench::kSettings, "downloader", out.data(), (int)out.size());
    h->list(io, bench::kSettings, "", out.data(), (int)out.size());
    Peak p = measure([&] {
        return rc == HVRCH_OK
                   ? h->list(io, bench::kSettings, "downloader", out.data(), (int)out.size())
                   : rc;
    });
    std::string what = std::string("peak heap of the 65,536-row downloader listing, ") + road;
    if (p.rc != HVRCH_OK) {
        std::fprintf(stderr, "listing failed: %d %s\n", p.rc, hvdl_last_error());
        bench::print_row("11", what, "answer size", "failed", goal ? "<= 3.5x" : "",
                         goal ? "no" : "");
        return 1;
    }
    double ratio = (double)p.heap / (double)answer;
    bench::print_row("11",
                     what + " (" + bench::fmt("%.1f MiB", mib(p.heap)) + ", " +
                         bench::fmt("%.1f MiB", mib(p.kept)) + " kept in the result slot; " +
                         resident_text(p, answer) + ")",
                     "answer size (" + bench::fmt("%.1f MiB", mib((long long)answer)) + ")",
                     bench::fmt("%.2fx", ratio), goal ? "<= 3.5x" : "",
                     goal ? (ratio <= 3.5 ? "yes" : "no") : "");
    return 0;
}

int heap_rows() {
    const std::string answer = bench::downloader_answer(kRows);
    const halvex_io host = bench::host_transport(&answer);
    int rc = listing_row("handler record, lock-free host transport", &host, answer.size(), true);
    bench::script_fake(kRows, 0, 0);
    rc |= listing_row("through the fake", hvdl_io_fake(), answer.size(), false);
    hvdl_fake_reset();
    return rc;
}

// Heap calls and peak heap of one listing of a torrent's files, a season pack and a whole
// series, through the handler record and a lock-free host transport (one of the calls its
// copy of the answer), from the state a host thread is in between calls: the calls must not
// grow with the file count.
int torrent_rows() {
    const hvrch_handler* h = hvrch_get();
    const std::string folder = bench::torrent_folder();
    long long first_calls = -1;
    int rc = 0;
    for (int files : {500, 5000}) {
        const std::string answer = bench::torrent_answer(files);
        const halvex_io host = bench::host_transport(&answer);
        std::vector<char> out(answer.size() * 2 + 65536);
        auto list = [&] {
            return h->list(&host, bench::kSettings, folder.c_str(), out.data(), (int)out.size());
        };
        list();
        h->list(&host, bench::kSettings, "", out.data(), (int)out.size());
        long long before = s_calls.load();
        Peak p = measure(list);
        long long calls = s_calls.load() - before;
        if (first_calls < 0) first_calls = calls;
        const std::string what = "torrent folder, " + std::to_string(files) + " files";
        if (p.rc != HVRCH_OK) {
            std::fprintf(stderr, "torrent listing failed: %d %s\n", p.rc, hvdl_last_error());
            bench::print_row("4", "heap of the " + what, "-", "failed", "", "no");
            rc = 1;
            continue;
        }
        const bool later = files != 500;
        bench::print_row("4", "heap calls of one listing of the " + what + ", handler record", "-",
                         bench::fmt("%.0f", (double)calls), later ? "as many as at 500 files" : "",
                         later ? (calls == first_calls ? "yes" : "no") : "");
        double ratio = (double)p.heap / (double)answer.size();
        bench::print_row(
            "4",
            "peak heap of the " + what + " (" + bench::fmt("%.2f MiB", mib(p.heap)) + ", " +
                bench::fmt("%.2f MiB", mib(p.kept)) + " kept in the result slot)",
            "answer size (" + bench::fmt("%.2f MiB", mib((long long)answer.size())) + ")",
            bench::fmt("%.2fx", ratio), "<= 3x", ratio <= 3 ? "yes" : "no");
    }
    return rc;
}

// The peak of a naive yyjson read and write of the same answer while the answer is held, and
// of a read alone: what a listing costs without the library's care.
void yyjson_rows() {
    const std::string answer = bench::downloader_answer(kRows);
    Peak rw = measure([&] {
        yyjson_doc* doc = yyjson_read(answer.data(), answer.size(), 0);
        char* text = yyjson_write(doc, 0, nullptr);
        free(text);
        yyjson_doc_free(doc);
        return 0;
    });
    bench::print_row(
        "11",
        "peak heap of one yyjson read + write of that answer (" +
            bench::fmt("%.1f MiB", mib(rw.heap)) + "; " + resident_text(rw, answer.size()) + ")",
        "answer size", bench::fmt("%.2fx", (double)rw.heap / (double)answer.size()), "", "");
    Peak r = measure([&] {
        yyjson_doc_free(yyjson_read(answer.data(), answer.size(), 0));
        return 0;
    });
    bench::print_row(
        "11",
        "peak heap of one yyjson read of that answer (" + bench::fmt("%.1f MiB", mib(r.heap)) + ")",
        "answer size", bench::fmt("%.2fx", (double)r.heap / (double)answer.size()), "", "");
}

// Heap calls of one validate through the handler record, the host transport's copy of the
// answer among them.
void validate_calls_row() {
    const std::string answer = bench::validate_answer();
    const halvex_io host = bench::host_transport(&answer);
    std::vector<char> out(4096);
    const hvrch_handler* h = hvrch_get();
    h->validate(&host, bench::kSettings, out.data(), (int)out.size());
    long long before = s_calls.load();
    int rc = h->validate(&host, bench::kSettings, out.data(), (int)out.size());
    long long calls = s_calls.load() - before;
    bench::print_row("1",
                     "heap calls of one validate, handler record (1 of them the host transport's)",
                     "-", rc == HVRCH_OK ? bench::fmt("%.0f", (double)calls) : "failed", "<= 8",
                     rc == HVRCH_OK && calls <= 8 ? "yes" : "no");
}

// Heap calls of one call of each real shape, after a warm-up, in the library loaded from its
// shared file and in each twin: the count does not move from run to run.
void twin_calls_rows() {
    for (const bench::Build& b : bench::builds()) {
        std::string result;
        for (const bench::Shape& shape : bench::real_shapes()) {
            const halvex_io host = bench::host_transport(&shape.answer);
            std::vector<char> out(shape.answer.size() * 2 + 65536);
            bench::call(b.handler, shape, &host, out.data(), (int)out.size());
            long long before = s_calls.load();
            int rc = bench::call(b.handler, shape, &host, out.data(), (int)out.size());
            long long calls = s_calls.load() - before;
            result += (result.empty() ? "" : ", ") + shape.key + " " +
                      (rc == HVRCH_OK ? bench::fmt("%.0f", (double)calls) : "failed");
        }
        bench::print_row("6", "heap calls of one call, build \"" + b.name + "\"", "-", result, "",
                         "");
    }
}

// Heap calls and peak heap over the answer of one call of every shape of the goal table, after a
// warm-up call; the peak heap comes from a third. A torrent's folder should make the same number of heap calls whatever its file
// count, and peak at most 3x its answer.
void goal_rows() {
    for (const bench::Goal& goal : bench::goals()) {
        const std::string& answer = goal.shape.answer;
        const halvex_io host = bench::host_transport(&answer);
        std::vector<char> out(answer.size() * 2 + 65536);
        const hvrch_handler* h = hvrch_get();
        bench::call(h, goal, &host, out.data(), (int)out.size());
        // Counted apart from the peak, whose reading of the resident size makes heap calls.
        long long before = s_calls.load();
        bench::call(h, goal, &host, out.data(), (int)out.size());
        long long calls = s_calls.load() - before;
        Peak p = measure([&] { return bench::call(h, goal, &host, out.data(), (int)out.size()); });
        const bool torrent = goal.shape.key.compare(0, 7, "torrent") == 0;
        std::string what = goal.shape.what + (goal.paging ? ", the host asking for paging" : "");
        if (p.rc != HVRCH_OK) {
            bench::print_row("13", "heap of one call: " + what, "-", "failed", "", "no");
            continue;
        }
        double ratio = (double)p.heap / (double)answer.size();
        bench::print_row("13",
                         "heap calls of one call (1 of them the host transport's), peak heap: " +
                             what,
                         "answer size (" + bench::fmt("%.1f KiB", answer.size() / 1024.0) + ")",
                         bench::fmt("%.0f calls, ", (double)calls) +
                             bench::fmt("peak %.2fx", ratio),
                         torrent ? "calls flat in the file count, peak <= 3x" : "",
                         torrent ? (ratio <= 3 ? "peak yes" : "peak no") : "");
    }
}

void size_row(long long stripped) {
    const double budget = 150 * 1024;
    bench::print_row("12",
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
    // Large blocks come from fresh mappings and go back when freed, so that the resident peak
    // of a call is its own and not what an earlier call left behind.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    validate_calls_row();
    twin_calls_rows();
    int rc = torrent_rows();
    rc |= heap_rows();
    yyjson_rows();
    goal_rows();
    if (stripped >= 0) size_row(stripped);
    return rc;
}
