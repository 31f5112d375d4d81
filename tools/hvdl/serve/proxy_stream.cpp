#include "serve/proxy_stream.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

bool header_is(const std::string& line, const char* name) {
    size_t n = std::strlen(name);
    return line.size() > n && strncasecmp(line.c_str(), name, n) == 0 && line[n] == ':';
}

std::string header_value(const std::string& line) {
    size_t start = line.find(':') + 1;
    size_t first = line.find_first_not_of(" \t", start);
    size_t last = line.find_last_not_of(" \t\r\n");
    return first == std::string::npos || last < first ? "" : line.substr(first, last - first + 1);
}

}  // namespace

size_t proxy_stream::on_header(char* data, size_t size, size_t n, void* self) {
    auto* s = static_cast<proxy_stream*>(self);
    std::string line(data, size * n);
    // Each answer of a redirect chain starts with its status line: only the last one counts.
    if (line.compare(0, 5, "HTTP/") == 0) {
        s->content_range_.clear();
        s->content_length_.clear();
    } else if (header_is(line, "Content-Range")) {
        s->content_range_ = header_value(line);
    } else if (header_is(line, "Content-Length")) {
        s->content_length_ = header_value(line);
    }
    return size * n;
}

size_t proxy_stream::on_body(char* data, size_t size, size_t n, void* self) {
    auto* s = static_cast<proxy_stream*>(self);
    s->body_begun_ = true;
    if (s->buffer_.size() - s->taken_ >= proxy_buffer_limit) {
        s->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // What the client has read makes room, so the buffer never outgrows the limit by much.
    if (s->taken_ > 0 && s->taken_ * 2 >= s->buffer_.size()) {
        s->buffer_.erase(0, s->taken_);
        s->taken_ = 0;
    }
    s->buffer_.append(data, size * n);
    return size * n;
}

bool proxy_stream::pump(int wait_ms) {
    if (ended_) return false;
    int running = 0;
    size_t before = buffer_.size() - taken_;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &queued))
        if (m->msg == CURLMSG_DONE) {
            ended_ = true;
            result_ = m->data.result;
        }
    // Only a step that brought nothing waits for the network: what the TLS layer has already
    // read does not wake a poll of the socket.
    bool moved = buffer_.size() - taken_ != before || paused_;
    if (!ended_ && running > 0 && !moved) curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    return !ended_;
}

std::unique_ptr<proxy_stream> proxy_stream::open(const std::string& url, const std::string& range,
                                                 const curl_io_settings& s,
                                                 const std::atomic<bool>& stopping,
                                                 std::string* error) {
    std::unique_ptr<proxy_stream> p(new proxy_stream);
    p->multi_ = curl_multi_init();
    p->easy_ = curl_easy_init();
    if (p->multi_ == nullptr || p->easy_ == nullptr) {
        *error = "libcurl could not start a transfer";
        return nullptr;
    }
    if (!s.connect_to.empty()) p->connect_to_ = curl_slist_append(nullptr, s.connect_to.c_str());
    std::string forwarded = forwarded_range(range);
    if (!forwarded.empty())
        p->request_headers_ = curl_slist_append(nullptr, ("Range: " + forwarded).c_str());
    try {
        curl_io_set_rules(p->easy_, s, p->connect_to_);
    } catch (const std::runtime_error& e) {
        *error = e.what();
        return nullptr;
    }
    CURL* h = p->easy_;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, p->request_headers_);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, p.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, p.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, p->errbuf_);
    // A stall, not a long transfer, ends it: a two-hour film that keeps moving is never cut.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, s.timeout_ms / 1000));
    curl_multi_add_handle(p->multi_, h);
    while (!p->body_begun_ && p->pump(500))
        if (stopping) {
            *error = "the share is stopping";
            return nullptr;
        }
    if (p->ended_ && p->result_ != CURLE_OK) {
        *error = p->errbuf_[0] != '\0' ? p->errbuf_ : curl_easy_strerror(p->result_);
        return nullptr;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (!proxy_answer(!forwarded.empty(), status, p->content_range_, p->content_length_,
                      &p->head_)) {
        *error = "the file server answered HTTP " + std::to_string(status) +
                 (status == 206 ? " with a Content-Range that does not match its body" : "");
        return nullptr;
    }
    return p;
}

proxy_stream::~proxy_stream() {
    if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    curl_slist_free_all(request_headers_);
    curl_slist_free_all(connect_to_);
}

long proxy_stream::read(char* buf, std::size_t max, const std::atomic<bool>& stopping) {
    while (taken_ == buffer_.size()) {
        if (paused_) {
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);
            continue;
        }
        if (stopping) {
            failure_ = "the share is stopping";
            return -1;
        }
        if (!pump(500)) break;
    }
    if (taken_ < buffer_.size()) {
        size_t n = std::min(max, buffer_.size() - taken_);
        std::memcpy(buf, buffer_.data() + taken_, n);
        taken_ += n;
        delivered_ += static_cast<int64_t>(n);
        return static_cast<long>(n);
    }
    if (result_ != CURLE_OK) {
        failure_ = errbuf_[0] != '\0' ? errbuf_ : curl_easy_strerror(result_);
        return -1;
    }
    if (head_.length >= 0 && delivered_ != head_.length) {
        failure_ = "the file server sent " + std::to_string(delivered_) + " bytes of " +
                   std::to_string(head_.length);
        return -1;
    }
    return 0;
}
