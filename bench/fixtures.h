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
// The same account's settings from a host that asks for the downloader store a page at a time.
extern const char kSettingsPaging[];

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

// One shape of the goal table (figure 13): the call, whether the host asks for paging, and the
// most it may cost as a multiple of its floor (validate's: read the settings and the answer,
// build and write the result; a listing's: read and write the answer).
struct Goal {
    Shape shape;
    bool paging;
    double limit;
    std::string name() const { return shape.key + (paging ? "+paging" : ""); }
};

// Validate, the downloader at 50, 10,000 and 65,536 rows without and with paging, and one
// torrent's folder of 500 and 5,000 files.
const std::vector<Goal>& goals();

// Makes the goal's call through `h` and `io`, with the settings it names.
int call(const hvrch_handler* h, const Goal& goal, const halvex_io* io, char* out, int cap);

// A host transport without any lock, as a player's would be: every request is answered with
// status 200 and a malloc'd copy of `*body`, which the library releases with free().
halvex_io host_transport(const std::string* body);

// Scripts the fake's routes for the four requests, the listings at the given sizes (0: no
// route).
void script_fake(int downloader_rows, int seedbox_torrents, int torrent_files);

}  // namespace bench

#endif  // HVDL_BENCH_FIXTURES_H
