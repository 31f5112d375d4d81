// Answer bodies and request URLs shared by the benchmark programs.
//
// The bodies are shaped like the service's answers (envelope, records with the members the
// library reads plus a few it skips), generated deterministically so every run measures the
// same bytes.
#ifndef HVDL_BENCH_FIXTURES_H
#define HVDL_BENCH_FIXTURES_H

#include <string>
#include <vector>

#include "halvex-io.h"
#include "hvrch.h"

namespace bench {

// Settings of the benchmark account; its key needs no percent-encoding.
extern const char kSettings[];

std::string validate_url();
std::string downloader_url();
std::string seedbox_url();
std::string torrent_url();

std::string validate_answer();
std::string downloader_answer(int rows);
std::string seedbox_answer(int torrents);
// The answer about one torrent (the one torrent_url() asks for), holding `files` files.
std::string torrent_answer(int files);

// The folder identifier that lists that torrent's files.
std::string torrent_folder();

// One call as a player makes it, and the answer the service sends to its request.
struct Shape {
    std::string key;     // names its benchmarks
    std::string what;    // for the table
    std::string folder;  // the folder listed; validate when empty
    std::string answer;
};

// The calls players make most, at the sizes the service answers them with: validate, the
// downloader page (50 links: the listing asks for no more), a seedbox of 2,000 torrents and
// one torrent of 500 files.
const std::vector<Shape>& real_shapes();

// Makes the shape's call through `h` and `io`.
int call(const hvrch_handler* h, const Shape& shape, const halvex_io* io, char* out, int cap);

// A host transport without any lock, as a player's would be: every request is answered with
// status 200 and a malloc'd copy of `*body`, which the library releases with free().
halvex_io host_transport(const std::string* body);

// Scripts the fake's routes for the four requests, the listings at the given sizes (0: no
// route).
void script_fake(int downloader_rows, int seedbox_torrents, int torrent_files);

}  // namespace bench

#endif  // HVDL_BENCH_FIXTURES_H
