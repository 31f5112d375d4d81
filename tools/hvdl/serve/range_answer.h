// range_answer.h: what a proxied file's client is told, read from what the file server
// answered its range request.
#ifndef HVDL_SERVE_RANGE_ANSWER_H
#define HVDL_SERVE_RANGE_ANSWER_H

#include <cstdint>
#include <string>

// What the client is answered before the body.
struct proxy_head {
    unsigned status = 0;        // 200, 206 or 416
    int64_t length = -1;        // the body's length, -1 when unknown
    std::string content_range;  // for 206 and 416
};

// The Range header to send on for a client's `range`: a single "bytes=" range, else "" (the
// whole file is asked for: a client gets several ranges as the whole file instead).
std::string forwarded_range(const std::string& range);

// The answer for the file server's `status`, Content-Range and Content-Length ("" when absent)
// to a request that sent a range on (`asked`) or none: false when it cannot be passed on (an
// error, a 206 whose range does not read or whose length disagrees, a part of the file nobody
// asked for). A 206 that holds the whole file answers a client that asked for none as a 200.
bool proxy_answer(bool asked, long status, const std::string& content_range,
                  const std::string& length, proxy_head* out);

#endif  // HVDL_SERVE_RANGE_ANSWER_H
