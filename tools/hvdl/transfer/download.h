// download.h: one file of the account fetched to disk, the way wget -c and curl -C - do it.
//
// The bytes go to NAME.part (private to the user until complete), which a later run resumes
// with a range request guarded by If-Range. A resumed answer is taken only when it continues the
// very copy of the file the part began with, so that the finished file's bytes all come from one
// version of it; anything else starts over from byte 0, or fails with --no-restart. Writing
// stops at the file's expected size. Only a whole file is renamed to NAME, and only ever over a
// regular file.
#ifndef HVDL_DOWNLOAD_H
#define HVDL_DOWNLOAD_H

#include <cstdint>
#include <string>

#include "transfer/curl_io.h"
#include "transfer/download_request.h"

struct download_result {
    std::string path;          // the finished file ("" for standard output)
    int64_t size = 0;          // its size in bytes
    int64_t resumed_from = 0;  // bytes that were already in the .part before this run
    bool already_complete = false;  // keep_complete found the file there: nothing was fetched
};

// Fetches `r.url` through libcurl with the rules of `s` (TLS, redirects to https only, the
// connection time-out; --timeout also bounds a stall, not the whole transfer), sending nothing
// but the URL: no key, no cookie. A connection that breaks, a body cut short, a stall, a
// transient network failure and an HTTP 408, 429, 500, 502, 503 or 504 are tried again up to
// `s.retries` times with the waits of retry.h (each announced on stderr, each resuming from the
// part as it stands, through the same checks). Throws host_error with the status the failure
// documents (usage: the file exists; exit_host: the disk, a target or part that is not a regular
// file of the user's own, another get at work, too little space; exit_file_server: an HTTP error, a
// size that disagrees, a body longer than the file; the network's 14; 128 + N for signal N, noted
// by the caller's interrupt_catcher) and the reason of a refusal, keeping the .part whenever it
// holds something worth resuming and saying so.
download_result download_file(const curl_io_settings& s, const download_request& r);

#endif  // HVDL_DOWNLOAD_H
