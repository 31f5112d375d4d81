// Answer bodies and request URLs shared by the benchmark programs.
//
// The bodies are shaped like the service's answers (envelope, records with the members the
// library reads plus a few it skips), generated deterministically so every run measures the
// same bytes.
#ifndef HVDL_BENCH_FIXTURES_H
#define HVDL_BENCH_FIXTURES_H

#include <string>

#include "halvex-io.h"

namespace bench {

// Settings of the benchmark account; its key needs no percent-encoding.
extern const char kSettings[];

std::string validate_url();
std::string downloader_url();
std::string seedbox_url();

std::string validate_answer();
std::string downloader_answer(int rows);
std::string seedbox_answer(int torrents);

// A host transport without any lock, as a player's would be: every request is answered with
// status 200 and a malloc'd copy of `*body`, which the library releases with free().
halvex_io host_transport(const std::string* body);

// Scripts the fake's routes for the three requests, the listings at the given sizes.
void script_fake(int downloader_rows, int seedbox_torrents);

}  // namespace bench

#endif  // HVDL_BENCH_FIXTURES_H
