// curl_io.h: the reference host's real transport, a halvex_io over libcurl.
//
// Every request gets its own libcurl handle, so the record may be called from any number of
// threads at once (call curl_io_startup() first, once, before any thread starts).
#ifndef HVDL_CURL_IO_H
#define HVDL_CURL_IO_H

#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "halvex-io.h"
#include "transfer/retry.h"

// A body the plug-in cannot take whole. Bodies reach it as NUL-terminated text, as the transport
// record demands, so one that holds a NUL byte arrives cut at the first. A torrent file behind a
// link the user adds is such a body: hvdl keeps its bytes and reads the torrent itself.
struct binary_body {
    std::string url;  // as the plug-in asked for it
    std::string bytes;
};

struct curl_io_settings {
    // "HOST:PORT:ADDR:PORT": connect there instead of resolving HOST, while TLS still checks HOST.
    std::string connect_to;
    // Extra trust anchors (PEM); empty means the system's store.
    std::string cacert;
    long timeout_ms = 30000;          // whole exchange
    long connect_timeout_ms = 10000;  // never more than timeout_ms
    long max_redirects = 5;
    // Tries after the first when the service asks to slow down (HTTP 429), or when a request
    // fails on the way and sending it again is safe (see retry.h).
    int retries = retry_default_count;
    // The plug-in may ask us to fetch whatever a user's link points at, so bodies are capped.
    std::size_t max_body = 16u << 20;
    bool progress = false;  // draw a progress line on stderr for long transfers
    // When set, receives the last GET body that held a NUL byte, whole, on the command's own
    // thread (a helper thread keeps none).
    binary_body* keep_binary = nullptr;
    // How a URL is shown in a message (the plug-in's hvdl_redact: the key may ride in the
    // query); null shows none.
    const char* (*redact)(const char* url) = nullptr;
};

// Sets on `h` the rules every request of hvdl follows, whatever it fetches: TLS verified (against
// `s.cacert` too), https or http for the first URL and https only after it, at most
// `s.max_redirects` redirects, `s.connect_timeout_ms` for the connection, and `connect_to` (the
// list made of `s.connect_to`, or null), which must outlive the transfer. Throws
// std::runtime_error when libcurl refuses one, since the request would then be weaker.
void curl_io_set_rules(CURL* h, const curl_io_settings& s, curl_slist* connect_to);

// Where a refused redirect pointed, for its message: `location`, the answer's Location, seen from
// `base`, the URL that answer came from, shown as `s.redact` shows a URL and cut to 100 columns;
// "" without `s.redact` or a Location.
std::string curl_io_redirect_shown(const curl_io_settings& s, const char* base,
                                   const std::string& location);

// The HTTP status of the last answer the transport received on the calling thread (after its
// retries), 0 when the last request got none: it tells a rate limit (429) from a limit of the
// account, which the plug-in reports with the same result code.
long curl_io_last_status();

// How many HTTP 429 answers the transport has received so far, on every thread, retried ones
// included: a caller that sends requests side by side compares two readings to learn that the
// service asked to slow down.
unsigned long curl_io_rate_limits();

// Marks the calling thread as one that fetches beside the command's own: from then on its
// exchanges draw no progress line, which would garble the one the command draws, and keep no
// binary body, which belongs to the command's thread alone.
void curl_io_helper_thread();

// libcurl gives up on an answer with a header line longer than this, reporting that it ran out
// of memory.
constexpr std::size_t curl_io_header_line_limit = CURL_MAX_HTTP_HEADER;

// Whether `rc`, ending an answer before its body began, is libcurl refusing an over-long header
// line (which no real shortage of memory would cause at that point); and how hvdl says so.
bool curl_io_header_too_long(CURLcode rc, bool body_begun);
std::string curl_io_header_too_long_text();

// Initialises libcurl for the process; throws host_error when it cannot.
void curl_io_startup();

// A transport record whose context is `s`; `s` must outlive every call made through it.
halvex_io curl_io(const curl_io_settings* s);

#endif  // HVDL_CURL_IO_H
