// One operation through the handler record and a lock-free host transport, for profilers:
//   hvdl_bench_one [--build=NAME] validate | page | seedbox | torrent | downloader ROWS |
//                  pack FILES [REPEAT]
//   hvdl_bench_one --builds
// The first four are the real shapes of the timing program; downloader ROWS is the scaling
// check, pack FILES a torrent of that many files. --build= runs the call through the library loaded
// from its shared file ("tuned") or one of its twins (bench/twins.h) instead of the linked library;
// --builds lists their names. A warm-up call comes first; the REPEAT calls (1 by default) under
// study run inside measured_call(), so that callgrind can count them alone:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measured_call*'
//   hvdl_bench_one ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "twins.h"

namespace {

bench::Shape s_shape;
const hvrch_handler* s_handler;
halvex_io s_io;
std::vector<char> s_out;

int one_call() { return bench::call(s_handler, s_shape, &s_io, s_out.data(), (int)s_out.size()); }

__attribute__((noinline)) int measured_call(int repeat) {
    int rc = HVRCH_OK;
    for (int i = 0; i < repeat && rc == HVRCH_OK; i++) rc = one_call();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    std::string build;
    if (arg < argc && std::strcmp(argv[arg], "--builds") == 0) {
        for (const bench::Build& b : bench::builds()) std::printf("%s\n", b.name.c_str());
        return 0;
    }
    if (arg < argc && std::strncmp(argv[arg], "--build=", 8) == 0) build = argv[arg++] + 8;
    if (arg >= argc) {
        std::fprintf(stderr,
                     "usage: %s [--build=NAME] validate | page | seedbox | torrent | "
                     "downloader ROWS | pack FILES [REPEAT]\n",
                     argv[0]);
        return 2;
    }
    const std::string what = argv[arg++];
    if (what == "downloader") {
        int rows = arg < argc ? std::atoi(argv[arg++]) : 65536;
        s_shape = {what, what, "downloader", bench::downloader_answer(rows)};
    } else if (what == "pack") {
        int files = arg < argc ? std::atoi(argv[arg++]) : 5000;
        s_shape = {what, what, bench::torrent_folder(), bench::torrent_answer(files)};
    } else {
        for (const bench::Shape& shape : bench::real_shapes())
            if (shape.key == what) s_shape = shape;
        if (s_shape.key.empty()) {
            std::fprintf(stderr, "no shape %s\n", what.c_str());
            return 2;
        }
    }
    int repeat = arg < argc ? std::atoi(argv[arg]) : 1;
    const char* (*last_error)(void) = hvdl_last_error;
    s_handler = hvrch_get();
    if (!build.empty()) {
        const bench::Build* b = bench::find_build(build);
        if (b == nullptr) {
            std::fprintf(stderr, "no build %s\n", build.c_str());
            return 2;
        }
        s_handler = b->handler;
        last_error = b->last_error;
    }
    s_io = bench::host_transport(&s_shape.answer);
    s_out.resize(s_shape.answer.size() * 2 + 65536);
    // A first call leaves the thread's slots in their between-calls state.
    int rc = one_call();
    if (rc == HVRCH_OK) rc = measured_call(repeat);
    if (rc != HVRCH_OK) std::fprintf(stderr, "failed: %d %s\n", rc, last_error());
    return rc == HVRCH_OK ? 0 : 1;
}
