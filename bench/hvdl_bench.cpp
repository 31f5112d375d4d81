// Timing benchmarks: every measurement runs beside a baseline doing the irreducible part of
// the same work, and the results table gives their ratio, which stays put on a noisy machine
// while absolute times move.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hvdl_io.h"
#include "hvdl_redact.h"
#include "hvdl_season.h"
#include "hvdl_torrent.h"
#include "season_regex.h"
#include "table.h"
#include "twins.h"

namespace {

const hvrch_handler* handler() { return hvrch_get(); }

// Marks the run as failed, which makes RatioReporter::keep drop it, so the table shows "not run"
// instead of a time measured over failing calls. It returns void so that a benchmark can leave its
// timing loop and report in a single return statement.
void skip_on_failure(benchmark::State& st, int rc) {
    std::string why = "rc " + std::to_string(rc) + ": " + hvdl_last_error();
    st.SkipWithError(why.c_str());
}

// ---- 1 to 4: the calls players make, at the service's sizes ------------------------------

void shape_through(benchmark::State& st, const bench::Shape* shape, const hvrch_handler* h,
                   const halvex_io* io) {
    // Allocated before the loop, so its cost is not timed. It must hold the whole result, because
    // a buffer that is too small gives a code other than HVRCH_OK and ends the benchmark; the
    // fixed 64 KiB cover short answers such as validate's.
    std::vector<char> out(shape->answer.size() * 2 + 65536);
    for (auto _ : st) {
        int rc = bench::call(h, *shape, io, out.data(), (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
}

void shape_host(benchmark::State& st, const bench::Shape* shape) {
    // Holds a pointer to the shape's answer, and shape_through gets the address of this local, so
    // both must live until the loop ends. Each timed call includes the transport's malloc and copy
    // of the answer.
    const halvex_io io = bench::host_transport(&shape->answer);
    shape_through(st, shape, handler(), &io);
}

void shape_fake(benchmark::State& st, const bench::Shape* shape) {
    // The sizes repeat those of real_shapes(), so the fake and the host transport serve the same
    // bodies and their two rows can be compared. The routes are set before the timing loop starts.
    bench::script_fake(50, 2000, 500);
    shape_through(st, shape, handler(), hvdl_io_fake());
}

// The irreducible part of validate done with yyjson alone: read the settings and the answer,
// build the result from them and write it.
std::string validate_with_yyjson(const std::string& settings, const std::string& answer) {
    // Both documents stay open until the result is written: yyjson_mut_obj_add_str stores only the
    // pointer to a text, and the ID, email and name point into them. The members are added in the
    // order the library writes them, since main compares the two results byte for byte.
    yyjson_doc* cfg = yyjson_read(settings.data(), settings.size(), 0);
    yyjson_doc* doc = yyjson_read(answer.data(), answer.size(), 0);
    yyjson_val* acct = yyjson_obj_get(yyjson_doc_get_root(doc), "value");
    yyjson_mut_doc* m = yyjson_mut_doc_new(nullptr);
    yyjson_mut_val* o = yyjson_mut_obj(m);
    yyjson_mut_doc_set_root(m, o);
    yyjson_mut_obj_add_str(m, o, "RuntimeType", "DEBRIDLINK");
    yyjson_mut_obj_add_str(m, o, "ID",
                           yyjson_get_str(yyjson_obj_get(yyjson_doc_get_root(cfg), "ID")));
    yyjson_mut_obj_add_str(m, o, "AccountEmail", yyjson_get_str(yyjson_obj_get(acct, "email")));
    yyjson_mut_obj_add_str(m, o, "AccountName", yyjson_get_str(yyjson_obj_get(acct, "username")));
    char digits[24];
    snprintf(digits, sizeof digits, "%lld",
             (long long)yyjson_get_sint(yyjson_obj_get(acct, "premiumLeft")));
    // The number goes out as a string, 2591000 as "2591000". The strcpy variant copies the digits
    // into the document, so this value does not depend on the local buffer.
    yyjson_mut_obj_add_strcpy(m, o, "PremiumLeft", digits);
    size_t len = 0;
    char* text = yyjson_mut_write(m, 0, &len);
    // A failed write gives an empty string, which can't equal the library's JSON in main's check.
    // The text comes from yyjson's default allocator, so it is released with free() once copied.
    std::string result = text != nullptr ? text : "";
    free(text);
    yyjson_mut_doc_free(m);
    yyjson_doc_free(doc);
    yyjson_doc_free(cfg);
    return result;
}

// A listing's baseline: what any listing must at least do, read the answer and write JSON.
void read_and_write(benchmark::State& st, const std::string& answer) {
    for (auto _ : st) {
        yyjson_doc* doc = yyjson_read(answer.data(), answer.size(), 0);
        size_t len = 0;
        char* text = yyjson_write(doc, 0, &len);
        // Makes the compiler treat the text as used, so the write can't be dropped as dead work.
        benchmark::DoNotOptimize(text);
        free(text);
        yyjson_doc_free(doc);
    }
}

void shape_baseline(benchmark::State& st, const bench::Shape* shape) {
    // The same test as in bench::call: an empty folder means validate, whose baseline builds a
    // small result of its own, while a listing is held against a plain read and write of its
    // answer.
    if (!shape->folder.empty()) return read_and_write(st, shape->answer);
    const std::string settings = bench::kSettings;
    for (auto _ : st) benchmark::DoNotOptimize(validate_with_yyjson(settings, shape->answer));
}

// ---- 13: every shape of the goal table beside its floor ----------------------------------

void goal_host(benchmark::State& st, const bench::Goal* goal) {
    const halvex_io io = bench::host_transport(&goal->shape.answer);
    std::vector<char> out(goal->shape.answer.size() * 2 + 65536);
    for (auto _ : st) {
        int rc = bench::call(handler(), *goal, &io, out.data(), (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
}

// ---- 5: the scaling check ----------------------------------------------------------------

// Downloader answers far above the page the listing asks for, made once before the run.
std::map<int, std::string> s_downloader_answers;

void downloader_host(benchmark::State& st) {
    // main fills the map for 1,000 and 65,536 rows before the run. Another size would insert an
    // empty answer here, so a new Arg in register_all needs its entry there too. The reference
    // stays valid because later insertions do not move a map's elements.
    const std::string& answer = s_downloader_answers[(int)st.range(0)];
    const halvex_io io = bench::host_transport(&answer);
    std::vector<char> out(answer.size() * 2 + 65536);
    for (auto _ : st) {
        int rc = handler()->list(&io, bench::kSettings, "downloader", out.data(), (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
}

void downloader_fake(benchmark::State& st) {
    int rows = (int)st.range(0);
    // Puts the large answer behind the usual downloader URL, whose perPage stays 50. The fake's
    // body is generated again with the same row count, so the map's copy gives the right size for
    // the buffer.
    bench::script_fake(rows, 0, 0);
    std::vector<char> out(s_downloader_answers[rows].size() * 2 + 65536);
    for (auto _ : st) {
        int rc = handler()->list(hvdl_io_fake(), bench::kSettings, "downloader", out.data(),
                                 (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
}

void downloader_baseline(benchmark::State& st) {
    read_and_write(st, s_downloader_answers[(int)st.range(0)]);
}

// ---- 4: a torrent's files, a season pack and a whole series -------------------------------

const int kPackFiles[] = {500, 5000};

// Torrent answers of those many files, made once before the run.
std::map<int, std::string> s_torrent_answers;

void torrent_host(benchmark::State& st) {
    const std::string& answer = s_torrent_answers[(int)st.range(0)];
    const halvex_io io = bench::host_transport(&answer);
    const std::string folder = bench::torrent_folder();
    std::vector<char> out(answer.size() * 2 + 65536);
    for (auto _ : st) {
        int rc =
            handler()->list(&io, bench::kSettings, folder.c_str(), out.data(), (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
}

void torrent_baseline(benchmark::State& st) {
    read_and_write(st, s_torrent_answers[(int)st.range(0)]);
}

// The same 65,536-row listing made by CPython's json module: the median seconds of one
// translation, or NAN without python3. Its listing must be the library's, byte for byte.
double s_python_seconds = NAN;

// Writes the answer to a temporary directory, lets the script translate it and print its seconds,
// then compares the listing it wrote with the library's. Python is optional: each failure on the
// way yields NAN, which the table prints as "not run", and the other benchmarks still run.
double python_listing_seconds(const std::string& answer) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) return NAN;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp ? tmp : P_tmpdir) + "/hvdl-bench-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs the string's own writable characters, and
    // the file paths can only be built afterwards.
    if (mkdtemp(&dir[0]) == nullptr) return NAN;
    const std::string in = std::string(dir) + "/answer.json",
                      out = std::string(dir) + "/listing.json";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (f == nullptr) return NAN;
    std::fwrite(answer.data(), 1, answer.size(), f);
    std::fclose(f);
    const std::string cmd = "python3 " HVDL_BENCH_DIR "/listing_json.py " + in + " " + out + " 5";
    double seconds = NAN;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        // The script's first output must be the number; without one the figure is NAN even if a
        // listing was written.
        if (std::fscanf(p, "%lf", &seconds) != 1) seconds = NAN;
        pclose(p);
    }
    std::string theirs;
    if (FILE* l = std::fopen(out.c_str(), "rb")) {
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, l)) > 0;) theirs.append(chunk, n);
        std::fclose(l);
    }
    // Both files go first, since rmdir removes only an empty directory.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir.c_str());
    const halvex_io io = bench::host_transport(&answer);
    // With no buffer the JSON stays in the result slot, where hvdl_result_json() reads it. If the
    // script wrote nothing, the comparison below fails as well and the figure is left out.
    handler()->list(&io, bench::kSettings, "downloader", nullptr, 0);
    if (theirs != hvdl_result_json()) {
        std::fprintf(stderr,
                     "the Python listing differs from the library's; its figure is left out\n");
        return NAN;
    }
    return seconds;
}

// ---- 6: hand-tuned routines beside their simpler twins ---------------------------------------

// The same call through one build's handler record; every build runs the real shapes.
void shape_build(benchmark::State& st, const bench::Shape* shape, const bench::Build* build) {
    // Goes through the build's own handler record instead of handler(), so that "tuned" and its
    // twins are reached in the same way and their ratio shows only the routines that differ.
    const halvex_io io = bench::host_transport(&shape->answer);
    shape_through(st, shape, build->handler, &io);
}

// A twin is only measured if it answers every shape exactly as the library does.
bool twins_agree() {
    bool same = true;
    for (const bench::Shape& shape : bench::real_shapes()) {
        const halvex_io io = bench::host_transport(&shape.answer);
        std::string want;
        for (const bench::Build& b : bench::builds()) {
            // Without a buffer, a success leaves its JSON in the result slot only.
            int rc = bench::call(b.handler, shape, &io, nullptr, 0);
            // HVRCH_E_BUFFER is therefore the expected code here, and each build is asked for its
            // own result. With another code the error text takes the JSON's place and the check
            // below fails in any case.
            std::string got = rc == HVRCH_E_BUFFER ? b.result_json() : b.last_error();
            // The reference is taken when the loop reaches "tuned", so that build has to come
            // before its twins in builds(); a twin ahead of it would be compared with an empty
            // text.
            if (b.name == "tuned") want = got;
            if (rc != HVRCH_E_BUFFER || got != want) {
                std::fprintf(stderr, "%s answers %s differently (rc %d)\n", b.name.c_str(),
                             shape.key.c_str(), rc);
                same = false;
            }
        }
    }
    return same;
}

// ---- 7: season parser -----------------------------------------------------------------------

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> names = bench::season_corpus(500);
    return names;
}

void season_library(benchmark::State& st) {
    const std::vector<std::string>& names = corpus();
    // One iteration parses the whole corpus, so the reported time is for all names together, and
    // the item count below turns it into names per second.
    for (auto _ : st) {
        for (const std::string& n : names) {
            int s = 0, e = 0;
            benchmark::DoNotOptimize(hvdl_season_episode(n.c_str(), &s, &e));
            // Uses both outputs, so that the compiler can't treat them as unneeded;
            // season_baseline does the same, which leaves the parser as the difference between the
            // two loops.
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
        // Both pairs start at -1, a value that shows whether a parser wrote its outputs: if one
        // stored 0 for a name and the other left them alone, that would count as a disagreement
        // even with equal return codes.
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

// ---- 8: torrent sniffer and magnet test -----------------------------------------------------

// Begins like a dictionary but holds no token, so the sniffer must read every byte; it holds
// no NUL either, so memchr for one reads every byte too.
const std::vector<unsigned char>& sniff_bytes() {
    static const std::vector<unsigned char> b = [] {
        std::vector<unsigned char> v(64 * 1024);
        unsigned x = 12345;
        for (unsigned char& c : v) {
            x = x * 1103515245u + 12345u;
            // The remainder lies between 0 and 254, so the byte lies between 1 and 255 and is
            // never NUL. The shift takes the upper bits because the low bits of such a generator
            // repeat after short periods; the fixed seed gives the same bytes on every run.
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
        // Tells the compiler that the bytes may have changed, so it can't compute memchr once and
        // reuse the result for all iterations.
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
        // No character of the link has the value 1, so memchr runs through the whole array.
        // Searching for 0 would stop at the terminator instead of depending on the length alone.
        benchmark::DoNotOptimize(memchr(kMagnet, 1, sizeof kMagnet));
    }
}

// ---- 9: redaction and percent-encoding ------------------------------------------------------

const char kAuthUrl[] = HVDL_BASE_URL
    "/seedbox/list?ids=t0000a1b2c3d4&page=0&apikey=BENCHKEY0123456789abcdefghijklmn&perPage=50";
// The literal is split after \xA7 because a hex escape takes in all hex digits that follow, and
// the 'a' of the next part is one. The name mixes spaces, brackets and multi-byte UTF-8 with plain
// letters.
const char kFileName[] =
    "Some Show Name \xE2\x80\x93 S01E02 [1080p] (fran\xC3\xA7"
    "ais).mkv";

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
        // Copies the terminator too, as sizeof counts it, while the length shown in the table
        // leaves it out.
        memcpy(out, kAuthUrl, sizeof kAuthUrl);
        benchmark::DoNotOptimize(out);
    }
}

void percent_library(benchmark::State& st) {
    for (auto _ : st) {
        // The library returns a new block, so the timed work includes its allocation and the free
        // below; the baseline copies into a stack buffer and pays for neither.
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

// ---- 10: thread scaling ----------------------------------------------------------------------

// A host transport without any lock: every GET answers a 50-row downloader page.
std::string s_page;
// Shared by the threads of both scaling benchmarks: scale_record passes it with each call, and
// main installs it through hvdl_set_io for scale_flat. It points at s_page, so the page has to be
// filled first, and neither may change while the threads run.
halvex_io s_host;

void scale_record(benchmark::State& st) {
    // Each thread runs this function with a buffer of its own, so the threads share nothing here
    // but the read-only host record and page.
    std::vector<char> out(64 * 1024);
    for (auto _ : st) {
        int rc =
            handler()->list(&s_host, bench::kSettings, "downloader", out.data(), (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
    // Counts this thread's calls; the benchmark library adds up the threads, which gives the total
    // rate that scaling_rows compares.
    st.SetItemsProcessed(st.iterations());
}

void scale_flat(benchmark::State& st) {
    std::vector<char> out(64 * 1024);
    for (auto _ : st) {
        // Takes no transport argument, so it depends on main having called hvdl_set_io; apart from
        // that it makes the same listing as scale_record.
        int rc = hvdl_list(bench::kSettings, "downloader", out.data(), (int)out.size());
        if (rc != HVRCH_OK) return skip_on_failure(st, rc);
    }
    st.SetItemsProcessed(st.iterations());
}

// ---- Registration ---------------------------------------------------------------------------

void register_all() {
    using benchmark::RegisterBenchmark;
    int fig = 1;
    for (const bench::Shape& shape : bench::real_shapes()) {
        std::string group = "f" + std::to_string(fig++) + "_" + shape.key;
        RegisterBenchmark((group + "/host").c_str(), shape_host, &shape);
        RegisterBenchmark((group + "/fake").c_str(), shape_fake, &shape);
        RegisterBenchmark((group + "/baseline").c_str(), shape_baseline, &shape);
    }
    for (int rows : {1000, 65536}) {
        RegisterBenchmark("f5_downloader/host", downloader_host)
            ->Arg(rows)
            ->Unit(benchmark::kMicrosecond);
        RegisterBenchmark("f5_downloader/baseline", downloader_baseline)
            ->Arg(rows)
            ->Unit(benchmark::kMicrosecond);
    }
    for (int files : kPackFiles) {
        RegisterBenchmark("f4_pack/host", torrent_host)->Arg(files)->Unit(benchmark::kMicrosecond);
        RegisterBenchmark("f4_pack/baseline", torrent_baseline)
            ->Arg(files)
            ->Unit(benchmark::kMicrosecond);
    }
    RegisterBenchmark("f5_downloader/fake", downloader_fake)
        ->Arg(65536)
        ->Unit(benchmark::kMicrosecond);
    for (const bench::Build& build : bench::builds())
        for (const bench::Shape& shape : bench::real_shapes())
            RegisterBenchmark(("f6_twin/" + build.name + "/" + shape.key).c_str(), shape_build,
                              &shape, &build);
    RegisterBenchmark("f7_season/library", season_library)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("f7_season/baseline", season_baseline)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("f8_sniff/library", sniff_library);
    RegisterBenchmark("f8_sniff/baseline", sniff_baseline);
    RegisterBenchmark("f8_magnet/library", magnet_library);
    RegisterBenchmark("f8_magnet/baseline", magnet_baseline);
    RegisterBenchmark("f9_redact/library", redact_library);
    RegisterBenchmark("f9_redact/baseline", redact_baseline);
    RegisterBenchmark("f9_percent/library", percent_library);
    RegisterBenchmark("f9_percent/baseline", percent_baseline);
    for (int threads : {1, 2, 4, 8}) {
        RegisterBenchmark("f10_record", scale_record)->Threads(threads)->UseRealTime();
        RegisterBenchmark("f10_flat", scale_flat)->Threads(threads)->UseRealTime();
    }
    // Each shape's floor once, beside the library's call without and with paging.
    for (const bench::Goal& goal : bench::goals()) {
        RegisterBenchmark(("f13_goal/" + goal.name()).c_str(), goal_host, &goal)
            ->Unit(benchmark::kMicrosecond);
        if (!goal.paging)
            RegisterBenchmark(("f13_goal/" + goal.shape.key + "/floor").c_str(), shape_baseline,
                              &goal.shape)
                ->Unit(benchmark::kMicrosecond);
    }
}

// ---- The results table ----------------------------------------------------------------------

struct Figure {
    // NAN marks a missing figure. It passes through every division, so a ratio with one side
    // missing is NAN too and is printed as "not run".
    double ns = NAN;    // wall time per iteration
    double rate = NAN;  // items per second, all threads together
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Every repetition is kept for the spread of figure 13; the console shows the aggregates
    // alone when there are any.
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            keep(r);
            if (r.run_type == Run::RT_Aggregate) shown.push_back(r);
        }
        ConsoleReporter::ReportRuns(shown.empty() ? runs : shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        print_table();
    }

private:
    std::map<std::string, Figure> figures_;
    std::map<std::string, bool> from_median_;
    std::map<std::string, std::vector<double>> reps_;  // every repetition's time, in run order

    // With repetitions the median stands for the benchmark; otherwise its single run does.
    void keep(const Run& r) {
        if (r.error_occurred) return;
        if (r.run_type == Run::RT_Iteration)
            reps_[r.run_name.str()].push_back(r.GetAdjustedRealTime() /
                                              benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9);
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
        // Has to come first: a comparison with NAN is false, so a benchmark that was filtered out
        // would read "no". With a limit of 1.5, a ratio of 1.4 meets an at-most goal and misses an
        // at-least goal.
        if (std::isnan(v)) return "not run";
        return (at_most ? v <= limit : v >= limit) ? "yes" : "no";
    }

    // "1.42x" and what it is a multiple of, or "not run" when a benchmark was filtered out.
    static std::string times(double v, const char* of = "") {
        return std::isnan(v) ? "not run" : bench::fmt("%.2fx", v) + of;
    }

    // `group` names the pair: group + "/" + road + arg beside group + "/baseline" + arg.
    void ratio_row(const char* fig, const std::string& what, const std::string& base,
                   const std::string& group, const std::string& arg = "", const char* goal = "",
                   double limit = 0, const std::string& road = "library") const {
        // With road "host" and arg "/1000" this divides "f5_downloader/host/1000" by
        // "f5_downloader/baseline/1000". An empty goal leaves the last column empty, whatever the
        // limit.
        double r = ns(group + "/" + road + arg) / ns(group + "/baseline" + arg);
        bench::print_row(fig, what, base, times(r, " the baseline's time"), goal,
                         *goal ? met(r, limit, true) : "");
    }

    void scaling_rows(const char* fig, const char* road, const std::string& key) const {
        double one = rate(key + "/real_time/threads:1");
        for (int t : {2, 4, 8}) {
            // Total throughput of t threads over that of one, so perfect scaling gives t. Only 8
            // threads have a goal, and 6x is 75% of the ideal there; the CPU count printed above
            // the table helps to read a miss.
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
        int fig = 1;
        for (const bench::Shape& shape : bench::real_shapes()) {
            std::string f = std::to_string(fig), group = "f" + f + "_" + shape.key;
            bool validate = shape.folder.empty();
            std::string base =
                validate ? "yyjson: read the settings and the answer, build and write the result"
                         : "yyjson read + write of the answer";
            double host = ns(group + "/host") / ns(group + "/baseline");
            double fake = ns(group + "/fake") / ns(group + "/baseline");
            bench::print_row(f, shape.what + ", handler record, lock-free host transport", base,
                             times(host, " the baseline's time"), validate ? "<= 1.6x" : "",
                             validate ? met(host, 1.6, true) : "");
            bench::print_row(f, shape.what + ", through the fake", base,
                             times(fake, " the baseline's time"), "", "");
            fig++;
        }
        for (int files : kPackFiles)
            ratio_row("4",
                      "torrent folder, " + std::to_string(files) +
                          " files, handler record, lock-free host transport",
                      "yyjson read + write of the answer", "f4_pack", "/" + std::to_string(files),
                      "<= 1.2x", 1.2, "host");
        for (int rows : {1000, 65536}) {
            std::string what = "downloader listing, " + std::to_string(rows) +
                               " rows, handler record, lock-free host transport";
            ratio_row("5", what, "yyjson read + write of the answer", "f5_downloader",
                      "/" + std::to_string(rows), rows == 65536 ? "<= 1.5x" : "<= 1.4x",
                      rows == 65536 ? 1.5 : 1.4, "host");
        }
        ratio_row("5", "downloader listing through the fake, 65536 rows",
                  "yyjson read + write of the answer", "f5_downloader", "/65536", "", 0, "fake");
        double lib_flat =
            (ns("f5_downloader/host/65536") / 65536) / (ns("f5_downloader/host/1000") / 1000);
        double base_flat = (ns("f5_downloader/baseline/65536") / 65536) /
                           (ns("f5_downloader/baseline/1000") / 1000);
        bench::print_row("5", "library cost per row at 65,536 rows",
                         "library cost per row at 1,000 rows", times(lib_flat), "flat: <= 1.25x",
                         met(lib_flat, 1.25, true));
        bench::print_row("5", "baseline cost per row at 65,536 rows",
                         "baseline cost per row at 1,000 rows", times(base_flat), "", "");
        double py = s_python_seconds * 1e9 / ns("f5_downloader/host/65536");
        bench::print_row(
            "5", "CPython json: loads, build the items, dumps, 65,536 rows (5 runs, median)",
            "the library's listing of the same answer (host transport)",
            std::isnan(py) ? "not run" : bench::fmt("%.1fx the library's time", py), "", "");
        for (const bench::Build& b : bench::builds()) {
            if (b.name == "tuned") continue;
            std::string result;
            for (const bench::Shape& shape : bench::real_shapes()) {
                double r =
                    ns("f6_twin/" + b.name + "/" + shape.key) / ns("f6_twin/tuned/" + shape.key);
                result += (result.empty() ? "" : ", ") + shape.key + " " + times(r);
            }
            bench::print_row("6", "twin \"" + b.name + "\": " + b.what,
                             "the library, loaded the same way, same shapes (time)", result, "",
                             "");
        }
        double speedup = ns("f7_season/baseline") / ns("f7_season/library");
        bench::print_row("7", "season parser, " + std::to_string(corpus().size()) + " names",
                         "std::regex with the same seven patterns",
                         std::isnan(speedup) ? "not run" : bench::fmt("%.0fx faster", speedup),
                         ">= 50x faster", met(speedup, 50, false));
        ratio_row("8", "torrent sniffer, 64 KiB without tokens", "memchr over the same bytes",
                  "f8_sniff");
        ratio_row("8", "magnet test, " + std::to_string(sizeof kMagnet - 1) + "-byte link",
                  "memchr over the same bytes", "f8_magnet");
        ratio_row("9", "redaction, " + std::to_string(sizeof kAuthUrl - 1) + "-byte URL",
                  "memcpy of the same text", "f9_redact");
        ratio_row("9", "percent-encoding, " + std::to_string(sizeof kFileName - 1) + "-byte name",
                  "memcpy of the same text", "f9_percent");
        scaling_rows("10", "list through the handler record", "f10_record");
        scaling_rows("10", "list through hvdl_set_io (flat)", "f10_flat");
        double flat_cost =
            rate("f10_record/real_time/threads:1") / rate("f10_flat/real_time/threads:1");
        bench::print_row("10", "flat road, 1 thread", "handler record, 1 thread",
                         times(flat_cost, " the time"), "", "");
        goal_rows();
    }

    // The ratio of the medians, and the lowest and highest ratio of the n-th repetition of the
    // call to the n-th of its floor: the repetitions ran in random order among all the others,
    // so the range shows how far the machine's load moved the figure.
    void goal_rows() const {
        for (const bench::Goal& goal : bench::goals()) {
            const std::string call = "f13_goal/" + goal.name(),
                              floor = "f13_goal/" + goal.shape.key + "/floor";
            double r = ns(call) / ns(floor);
            std::string result = times(r, " its floor's time");
            auto a = reps_.find(call), b = reps_.find(floor);
            if (!std::isnan(r) && a != reps_.end() && b != reps_.end() && a->second.size() > 1) {
                double lo = INFINITY, hi = 0;
                for (size_t i = 0; i < a->second.size() && i < b->second.size(); i++) {
                    double q = a->second[i] / b->second[i];
                    lo = std::min(lo, q);
                    hi = std::max(hi, q);
                }
                result += bench::fmt(" (%.2fx", lo) + bench::fmt(" to %.2fx over ", hi) +
                          std::to_string(a->second.size()) + " repetitions)";
            }
            const bool validate = goal.shape.folder.empty();
            bench::print_row(
                "13",
                goal.shape.what + (goal.paging ? ", the host asking for paging" : "") +
                    ", handler record, lock-free host transport",
                validate ? "yyjson: read the settings and the answer, build and write the result"
                         : "yyjson read + write of the answer",
                result, bench::fmt("<= %.2fx", goal.limit), met(r, goal.limit, true));
        }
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
    s_host = bench::host_transport(&s_page);
    if (hvdl_set_io(&s_host) != HVRCH_OK) return 1;
    for (int rows : {1000, 65536}) s_downloader_answers[rows] = bench::downloader_answer(rows);
    for (int files : kPackFiles) s_torrent_answers[files] = bench::torrent_answer(files);
    if (!twins_agree()) return 1;
    // Both sides of the validate figure must give the same answer.
    {
        const std::string answer = bench::validate_answer();
        const halvex_io io = bench::host_transport(&answer);
        handler()->validate(&io, bench::kSettings, nullptr, 0);
        if (validate_with_yyjson(bench::kSettings, answer) != hvdl_result_json()) {
            std::fprintf(stderr, "validate and its yyjson baseline disagree: %s\n",
                         hvdl_result_json());
            return 1;
        }
    }
    s_python_seconds = python_listing_seconds(s_downloader_answers[65536]);
    register_all();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
