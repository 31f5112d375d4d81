// fetch_attempt.h: one request for the rest of a file through libcurl, and how it ended.
#ifndef HVDL_FETCH_ATTEMPT_H
#define HVDL_FETCH_ATTEMPT_H

#include "transfer/curl_io.h"
#include "transfer/file_answer.h"

// One request for the rest of the file (all of it for an empty part), from the part as it
// stands, and how it ended. Throws only when the request cannot be made at all.
attempt_outcome fetch_attempt(const curl_io_settings& s, download_state& st);

#endif  // HVDL_FETCH_ATTEMPT_H
