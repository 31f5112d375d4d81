// dav_server.h: the share served over HTTP as a read-only WebDAV folder (class 1), through
// libmicrohttpd: one thread per connection, a bounded number of them, bounded headers, bodies
// and waits, HTTP Basic and TLS when asked for, and one access-log line per request.
#ifndef HVDL_SERVE_DAV_SERVER_H
#define HVDL_SERVE_DAV_SERVER_H

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "serve/share_tree.h"
#include "transfer/curl_io.h"

// The share's limits: no client, slow or hostile, holds more than this.
constexpr unsigned max_connections = 64;
constexpr std::size_t connection_memory = 32 * 1024;  // bounds a request's headers
constexpr std::size_t max_propfind_body = 64 * 1024;
constexpr unsigned header_seconds = 15;  // from the connection (or the last answer) to headers
constexpr unsigned idle_seconds = 60;    // no byte moving either way

struct serve_settings {
    std::string address;            // numeric IPv4 or IPv6 address
    unsigned port = 0;              // 0 picks a free one
    bool proxy = false;             // stream files through hvdl instead of redirecting to them
    std::string user, password;     // HTTP Basic, when user is not empty
    std::string tls_cert, tls_key;  // PEM texts, when TLS is on
    bool quiet = false;             // no access log
    const curl_io_settings* transport = nullptr;  // for --proxy's requests
};

// Where a file's bytes are: its URL, or the HTTP status and short text to answer instead.
struct file_link {
    std::string url;
    unsigned status = 0;  // 0 when `url` holds the link
    std::string message;  // the client's short text
    std::string log;      // what the access log adds, "" for nothing
};
using link_resolver = std::function<file_link(const std::string& entry_json)>;

// One line on standard error, scrubbed of the API key and terminal-safe, written whole.
void serve_log(const std::string& line);

class dav_server {
public:
    dav_server(serve_settings settings, listing_source& tree, link_resolver resolve,
               std::time_t started);
    ~dav_server();
    dav_server(const dav_server&) = delete;
    dav_server& operator=(const dav_server&) = delete;

    // Starts listening; false with `*error` set when it cannot.
    bool start(std::string* error);
    // The port it listens on, once started.
    unsigned port() const;
    // Stops accepting, ends the transfers under way and waits for every connection's thread.
    void stop();

    struct impl;

private:
    std::unique_ptr<impl> impl_;
};

#endif  // HVDL_SERVE_DAV_SERVER_H
