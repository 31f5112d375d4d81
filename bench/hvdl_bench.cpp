// Timing benchmarks: every measurement runs beside a baseline doing the irreducible part of
// the same work, and the results table gives their ratio, which stays put on a noisy machine
// while absolute times move.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hvdl_internal.h"
#include "season_regex.h"
#include "table.h"

namespace {

const hvrch_handler* handler() { return hvrch_get(); }

void skip_on_failure(benchmark::State& st, int rc) {
    std::string why = "rc " + std::to_string(rc) + ": " + hvdl_last_error();
    st.SkipWithError(why.c_str());
}

// ---- 1: validate ----------------------------------------------------------------------------

void validate_library(benchmark::State& st) {
    bench::script_fake(0, 0);
    std::vector<char> out(4096);
    for (auto _ : st) {
        int rc = handler()->validate(hvdl_io_fake(), bench::kSettings, out.data(), (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
}

void validate_baseline(benchmark::State& st) {
    std::string answer = bench::validate_answer();
    for (auto _ : st) {
        yyjson_doc* doc = yyjson_read(answer.data(), answer.size(), 0);
        benchmark::DoNotOptimize(doc);
        yyjson_doc_free(doc);
    }
}

// ---- 2, 3: listings -------------------------------------------------------------------------

// Room for the largest listing's JSON, so no run fails for want of output space.
std::vector<char> listing_out(size_t answer_size) { return std::vector<char>(answer_size * 2 + 65536); }

void list_through_fake(benchmark::State& st, const char* folder, size_t answer_size) {
    std::vector<char> out = listing_out(answer_size);
    for (auto _ : st) {
        int rc = handler()->list(hvdl_io_fake(), bench::kSettings, folder, out.data(),
                                 (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void read_and_write(benchmark::State& st, const std::string& answer) {
    for (auto _ : st) {
        yyjson_doc* doc = yyjson_read(answer.data(), answer.size(), 0);
        size_t len = 0;
        char* text = yyjson_write(doc, 0, &len);
        benchmark::DoNotOptimize(text);
        free(text);
        yyjson_doc_free(doc);
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void downloader_library(benchmark::State& st) {
    int rows = (int)st.range(0);
    bench::script_fake(rows, 0);
    list_through_fake(st, "downloader", bench::downloader_answer(rows).size());
}

void downloader_baseline(benchmark::State& st) {
    read_and_write(st, bench::downloader_answer((int)st.range(0)));
}

void seedbox_library(benchmark::State& st) {
    int torrents = (int)st.range(0);
    bench::script_fake(0, torrents);
    list_through_fake(st, "seedbox", bench::seedbox_answer(torrents).size());
}

void seedbox_baseline(benchmark::State& st) {
    read_and_write(st, bench::seedbox_answer((int)st.range(0)));
}

// ---- 4: season parser -----------------------------------------------------------------------

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> names = bench::season_corpus(500);
    return names;
}

void season_library(benchmark::State& st) {
    const std::vector<std::string>& names = corpus();
    for (auto _ : st) {
        for (const std::string& n : names) {
            int s = 0, e = 0;
            benchmark::DoNotOptimize(hvdl_season_episode(n.c_str(), &s, &e));
            benchmark::DoNotOptimize(s + e);
        }
    }
    st.SetItemsProcessed(st.iterations() * (int64_t)names.size());
}

void season_baseline(benchmark::State& st) {
    const std::vector<std::string>& names = corpus();
    for (auto _ : st) {
        for (const std::string& n : names) {
            int s = 0, e = 0;
            benchmark::DoNotOptimize(bench::regex_season_episode(n, &s, &e));
            benchmark::DoNotOptimize(s + e);
        }
    }
    st.SetItemsProcessed(st.iterations() * (int64_t)names.size());
}

// The comparison only means something if both versions decide every name alike.
bool season_versions_agree() {
    bool same = true;
    for (const std::string& n : corpus()) {
        int s1 = -1, e1 = -1, s2 = -1, e2 = -1;
        int r1 = hvdl_season_episode(n.c_str(), &s1, &e1);
        int r2 = bench::regex_season_episode(n, &s2, &e2);
        if (r1 != r2 || s1 != s2 || e1 != e2) {
            std::fprintf(stderr, "season versions disagree on \"%s\": %d %d %d vs %d %d %d\n",
                         n.c_str(), r1, s1, e1, r2, s2, e2);
            same = false;
        }
    }
    return same;
}

// ---- 5: torrent sniffer and magnet test -----------------------------------------------------

// Begins like a dictionary but holds no token, so the sniffer must read every byte; it holds
// no NUL either, so memchr for one reads every byte too.
const std::vector<unsigned char>& sniff_bytes() {
    static const std::vector<unsigned char> b = [] {
        std::vector<unsigned char> v(64 * 1024);
        unsigned x = 12345;
        for (unsigned char& c : v) {
            x = x * 1103515245u + 12345u;
            c = (unsigned char)(1 + (x >> 16) % 255);
        }
        v[0] = 'd';
        return v;
    }();
    return b;
}

void sniff_library(benchmark::State& st) {
    const std::vector<unsigned char>& b = sniff_bytes();
    for (auto _ : st) benchmark::DoNotOptimize(hvdl_sniff_torrent(b.data(), b.size()));
    st.SetBytesProcessed(st.iterations() * (int64_t)b.size());
}

void sniff_baseline(benchmark::State& st) {
    const std::vector<unsigned char>& b = sniff_bytes();
    for (auto _ : st) {
        benchmark::DoNotOptimize(b.data());
        benchmark::DoNotOptimize(memchr(b.data(), 0, b.size()));
    }
    st.SetBytesProcessed(st.iterations() * (int64_t)b.size());
}

const char kMagnet[] =
    "magnet:?xt=urn:btih:0123456789ABCDEF0123456789abcdef01234567&dn=Some.Show.Name.S01E02.1080p."
    "WEB-DL.DDP5.1.H.264-GRP.mkv&tr=udp%3A%2F%2Ftracker.example.org%3A1337%2Fannounce&tr=udp%3A%2F"
    "%2Ftracker.example.net%3A6969%2Fannounce&xl=1523456789";

void magnet_library(benchmark::State& st) {
    for (auto _ : st) {
        benchmark::DoNotOptimize(kMagnet);
        benchmark::DoNotOptimize(hvdl_link_is_magnet(kMagnet));
    }
}

void magnet_baseline(benchmark::State& st) {
    for (auto _ : st) {
        benchmark::DoNotOptimize(kMagnet);
        benchmark::DoNotOptimize(memchr(kMagnet, 1, sizeof kMagnet));
    }
}

// ---- 6: redaction and percent-encoding ------------------------------------------------------

const char kAuthUrl[] = HVDL_BASE_URL
    "/seedbox/list?ids=t0000a1b2c3d4&page=0&apikey=BENCHKEY0123456789abcdefghijklmn&perPage=50";
const char kFileName[] = "Some Show Name \xE2\x80\x93 S01E02 [1080p] (fran\xC3\xA7" "ais).mkv";

void redact_library(benchmark::State& st) {
    char out[2048];
    for (auto _ : st) {
        hvdl_redact_into(kAuthUrl, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
}

void redact_baseline(benchmark::State& st) {
    char out[2048];
    for (auto _ : st) {
        benchmark::DoNotOptimize(kAuthUrl);
        memcpy(out, kAuthUrl, sizeof kAuthUrl);
        benchmark::DoNotOptimize(out);
    }
}

void percent_library(benchmark::State& st) {
    for (auto _ : st) {
        char* enc = halvex_percent_encode(kFileName);
        benchmark::DoNotOptimize(enc);
        free(enc);
    }
}

void percent_baseline(benchmark::State& st) {
    char out[256];
    for (auto _ : st) {
        benchmark::DoNotOptimize(kFileName);
        memcpy(out, kFileName, sizeof kFileName);
        benchmark::DoNotOptimize(out);
    }
}

// ---- 7: thread scaling ----------------------------------------------------------------------

// A host transport without any lock: every GET answers a 50-row downloader page.
std::string s_page;

int host_get(void* ctx, const char*, char** out_body, int64_t* http_code, char**) {
    const std::string* page = static_cast<const std::string*>(ctx);
    char* p = static_cast<char*>(malloc(page->size() + 1));
    if (p == nullptr) return -1;
    memcpy(p, page->c_str(), page->size() + 1);
    *out_body = p;
    *http_code = 200;
    return 0;
}

int host_post(void* ctx, const char* url, const char*, const char*, char** out_body,
              int64_t* http_code, char** out_err) {
    return host_get(ctx, url, out_body, http_code, out_err);
}

const halvex_io s_host = {&s_page, host_get, host_post, nullptr};

void scale_record(benchmark::State& st) {
    std::vector<char> out(64 * 1024);
    for (auto _ : st) {
        int rc = handler()->list(&s_host, bench::kSettings, "downloader", out.data(),
                                 (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
    st.SetItemsProcessed(st.iterations());
}

void scale_flat(benchmark::State& st) {
    std::vector<char> out(64 * 1024);
    for (auto _ : st) {
        int rc = hvdl_list(bench::kSettings, "downloader", out.data(), (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
    st.SetItemsProcessed(st.iterations());
}

// ---- Registration ---------------------------------------------------------------------------

void register_all() {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("f1_validate/library", validate_library);
    RegisterBenchmark("f1_validate/baseline", validate_baseline);
    for (int rows : {50, 1000, 65536}) {
        RegisterBenchmark("f2_downloader/library", downloader_library)->Arg(rows)->Unit(benchmark::kMicrosecond);
        RegisterBenchmark("f2_downloader/baseline", downloader_baseline)->Arg(rows)->Unit(benchmark::kMicrosecond);
    }
    RegisterBenchmark("f3_seedbox/library", seedbox_library)->Arg(10000)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("f3_seedbox/baseline", seedbox_baseline)->Arg(10000)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("f4_season/library", season_library)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("f4_season/baseline", season_baseline)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("f5_sniff/library", sniff_library);
    RegisterBenchmark("f5_sniff/baseline", sniff_baseline);
    RegisterBenchmark("f5_magnet/library", magnet_library);
    RegisterBenchmark("f5_magnet/baseline", magnet_baseline);
    RegisterBenchmark("f6_redact/library", redact_library);
    RegisterBenchmark("f6_redact/baseline", redact_baseline);
    RegisterBenchmark("f6_percent/library", percent_library);
    RegisterBenchmark("f6_percent/baseline", percent_baseline);
    for (int threads : {1, 2, 4, 8}) {
        RegisterBenchmark("f7_record", scale_record)->Threads(threads)->UseRealTime();
        RegisterBenchmark("f7_flat", scale_flat)->Threads(threads)->UseRealTime();
    }
}

// ---- The results table ----------------------------------------------------------------------

struct Figure {
    double ns = NAN;    // wall time per iteration
    double rate = NAN;  // items per second, all threads together
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) keep(r);
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        print_table();
    }

private:
    std::map<std::string, Figure> figures_;
    std::map<std::string, bool> from_median_;

    // With repetitions the median stands for the benchmark; otherwise its single run does.
    void keep(const Run& r) {
        if (r.error_occurred) return;
        bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
        if (r.run_type == Run::RT_Aggregate && !median) return;
        std::string key = r.run_name.str();
        if (!median && from_median_[key]) return;
        from_median_[key] = median;
        Figure f;
        f.ns = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
        auto it = r.counters.find("items_per_second");
        if (it != r.counters.end()) f.rate = it->second.value;
        figures_[key] = f;
    }

    double ns(const std::string& key) const {
        auto it = figures_.find(key);
        return it == figures_.end() ? NAN : it->second.ns;
    }

    double rate(const std::string& key) const {
        auto it = figures_.find(key);
        return it == figures_.end() ? NAN : it->second.rate;
    }

    static std::string met(double v, double limit, bool at_most) {
        if (std::isnan(v)) return "not run";
        return (at_most ? v <= limit : v >= limit) ? "yes" : "no";
    }

    // "1.42x" and what it is a multiple of, or "not run" when a benchmark was filtered out.
    static std::string times(double v, const char* of = "") {
        return std::isnan(v) ? "not run" : bench::fmt("%.2fx", v) + of;
    }

    // `group` names the pair: group + "/library" + arg beside group + "/baseline" + arg.
    void ratio_row(const char* fig, const std::string& what, const std::string& base,
                   const std::string& group, const std::string& arg = "", const char* goal = "",
                   double limit = 0) const {
        double r = ns(group + "/library" + arg) / ns(group + "/baseline" + arg);
        bench::print_row(fig, what, base, times(r, " the baseline's time"), goal,
                         *goal ? met(r, limit, true) : "");
    }

    void scaling_rows(const char* fig, const char* road, const std::string& key) const {
        double one = rate(key + "/real_time/threads:1");
        for (int t : {2, 4, 8}) {
            double r = rate(key + "/real_time/threads:" + std::to_string(t)) / one;
            bench::print_row(fig, std::string(road) + ", " + std::to_string(t) + " threads",
                             "the same road, 1 thread", times(r, " the throughput"),
                             t == 8 ? ">= 6x" : "", t == 8 ? met(r, 6, false) : "");
        }
    }

    void print_table() const {
        int cpus = benchmark::CPUInfo::Get().num_cpus;
        std::printf("\nRatios of medians; this run had %d CPUs.\n", cpus);
        bench::print_table_header();
        ratio_row("1", "validate through the fake", "one yyjson read of the answer", "f1_validate");
        for (int rows : {50, 1000, 65536}) {
            std::string what = "downloader listing through the fake, " + std::to_string(rows) + " rows";
            ratio_row("2", what, "yyjson read + write of the answer", "f2_downloader",
                      "/" + std::to_string(rows), rows == 65536 ? "<= 1.5x" : "", 1.5);
        }
        double lib_flat = (ns("f2_downloader/library/65536") / 65536) / (ns("f2_downloader/library/1000") / 1000);
        double base_flat = (ns("f2_downloader/baseline/65536") / 65536) / (ns("f2_downloader/baseline/1000") / 1000);
        bench::print_row("2", "library cost per row at 65,536 rows", "library cost per row at 1,000 rows",
                         times(lib_flat), "flat: <= 1.25x", met(lib_flat, 1.25, true));
        bench::print_row("2", "baseline cost per row at 65,536 rows", "baseline cost per row at 1,000 rows",
                         times(base_flat), "", "");
        ratio_row("3", "seedbox listing through the fake, 10,000 torrents",
                  "yyjson read + write of the answer", "f3_seedbox", "/10000");
        double speedup = ns("f4_season/baseline") / ns("f4_season/library");
        bench::print_row("4", "season parser, " + std::to_string(corpus().size()) + " names",
                         "std::regex with the same seven patterns",
                         std::isnan(speedup) ? "not run" : bench::fmt("%.0fx faster", speedup),
                         ">= 50x faster", met(speedup, 50, false));
        ratio_row("5", "torrent sniffer, 64 KiB without tokens", "memchr over the same bytes", "f5_sniff");
        ratio_row("5", "magnet test, " + std::to_string(sizeof kMagnet - 1) + "-byte link",
                  "memchr over the same bytes", "f5_magnet");
        ratio_row("6", "redaction, " + std::to_string(sizeof kAuthUrl - 1) + "-byte URL",
                  "memcpy of the same text", "f6_redact");
        ratio_row("6", "percent-encoding, " + std::to_string(sizeof kFileName - 1) + "-byte name",
                  "memcpy of the same text", "f6_percent");
        scaling_rows("7", "list through the handler record", "f7_record");
        scaling_rows("7", "list through hvdl_set_io (flat)", "f7_flat");
        double flat_cost = rate("f7_record/real_time/threads:1") / rate("f7_flat/real_time/threads:1");
        bench::print_row("7", "flat road, 1 thread", "handler record, 1 thread",
                         times(flat_cost, " the time"), "", "");
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays in the process and large blocks come from the heap as well, so that
    // neither a measurement nor its baseline pays the kernel for fresh zeroed pages on every
    // iteration: with the allocator's defaults those faults, which depend on the machine's
    // load, swamp the figures of the large listings. The heap figure is measured apart.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!season_versions_agree()) return 1;
    s_page = bench::downloader_answer(50);
    if (hvdl_set_io(&s_host) != HVRCH_OK) return 1;
    register_all();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
