// One operation through the handler record and a lock-free host transport, for profilers:
// `hvdl_bench_one validate` or `hvdl_bench_one downloader ROWS [REPEAT]`. The call under study
// runs inside measured_call(), so that callgrind can count it alone:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=measured_call hvdl_bench_one
//   ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hvrch.h"

namespace {

std::string s_answer;
halvex_io s_io;
std::vector<char> s_out;

__attribute__((noinline)) int measured_call(bool validate) {
    const hvrch_handler* h = hvrch_get();
    if (validate) return h->validate(&s_io, bench::kSettings, s_out.data(), (int)s_out.size());
    return h->list(&s_io, bench::kSettings, "downloader", s_out.data(), (int)s_out.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s validate | downloader ROWS [REPEAT]\n", argv[0]);
        return 2;
    }
    bool validate = std::strcmp(argv[1], "validate") == 0;
    int rows = argc > 2 ? std::atoi(argv[2]) : 65536;
    int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
    s_answer = validate ? bench::validate_answer() : bench::downloader_answer(rows);
    s_io = bench::host_transport(&s_answer);
    s_out.resize(s_answer.size() * 2 + 65536);
    // A first call leaves the thread's slots in their between-calls state.
    int rc = measured_call(validate);
    for (int i = 0; i < repeat && rc == HVRCH_OK; i++) rc = measured_call(validate);
    if (rc != HVRCH_OK) std::fprintf(stderr, "failed: %d %s\n", rc, hvdl_last_error());
    return rc == HVRCH_OK ? 0 : 1;
}
