// proxy_stream.h: a file fetched for a client through hvdl's own transport, for a client that
// must not see the file's URL or does not follow redirects.
//
// The client's Range goes on to the file server. What the client is told comes from what the
// file server answered: its part with that part's Content-Range, or the whole file when it
// ignored the range, never a part labelled as another. At most a bounded amount of the file
// is held at a time: the transfer pauses while the client reads slowly, and ends the moment the
// stream is destroyed (the client went away).
#ifndef HVDL_SERVE_PROXY_STREAM_H
#define HVDL_SERVE_PROXY_STREAM_H

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "serve/range_answer.h"
#include "transfer/curl_io.h"

// The most of a file held for a client that reads slower than the file server sends.
constexpr std::size_t proxy_buffer_limit = 512 * 1024;

class proxy_stream {
public:
    // Asks for `url` with the client's `range` and waits for the file server's answer to begin;
    // null with `*error` set when it fails or cannot be passed on. `stopping` ends the wait.
    static std::unique_ptr<proxy_stream> open(const std::string& url, const std::string& range,
                                              const curl_io_settings& s,
                                              const std::atomic<bool>& stopping,
                                              std::string* error);
    ~proxy_stream();
    proxy_stream(const proxy_stream&) = delete;
    proxy_stream& operator=(const proxy_stream&) = delete;

    const proxy_head& head() const { return head_; }
    // Up to `max` bytes of the body into `buf`: their count, 0 at its end, -1 when the
    // transfer failed, was cut short or `stopping` was set.
    long read(char* buf, std::size_t max, const std::atomic<bool>& stopping);
    const std::string& failure() const { return failure_; }

private:
    proxy_stream() = default;
    // Moves the transfer on, waiting up to `wait_ms` for the network; false once it has ended.
    bool pump(int wait_ms);
    static size_t on_body(char* data, size_t size, size_t n, void* self);
    static size_t on_header(char* data, size_t size, size_t n, void* self);

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* request_headers_ = nullptr;
    curl_slist* connect_to_ = nullptr;
    std::string buffer_;
    std::size_t taken_ = 0;
    bool paused_ = false;
    bool body_begun_ = false;
    bool ended_ = false;
    CURLcode result_ = CURLE_OK;
    std::string content_range_, content_length_;  // of the last answer's head
    int64_t delivered_ = 0;
    proxy_head head_;
    std::string failure_;
    char errbuf_[CURL_ERROR_SIZE] = {};
};

#endif  // HVDL_SERVE_PROXY_STREAM_H
