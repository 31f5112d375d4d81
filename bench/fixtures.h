// Answer bodies and request URLs shared by the benchmark programs.
//
// The bodies are shaped like the service's answers (envelope, records with the members the
// library reads plus a few it skips), generated deterministically so every run measures the
// same bytes.
#ifndef HVDL_BENCH_FIXTURES_H
#define HVDL_BENCH_FIXTURES_H

#include <string>

namespace bench {

// Settings of the benchmark account; its key needs no percent-encoding.
extern const char kSettings[];

std::string validate_url();
std::string downloader_url();
std::string seedbox_url();

std::string validate_answer();
std::string downloader_answer(int rows);
std::string seedbox_answer(int torrents);

// Scripts the fake's routes for the three requests, the listings at the given sizes.
void script_fake(int downloader_rows, int seedbox_torrents);

}  // namespace bench

#endif  // HVDL_BENCH_FIXTURES_H
