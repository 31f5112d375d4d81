// content_range.h: the Content-Range of a file server's answer to a range request.
#ifndef HVDL_CONTENT_RANGE_H
#define HVDL_CONTENT_RANGE_H

#include <cstdint>
#include <string>

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL"; a "*" or anything unreadable is -1.
struct content_range {
    int64_t first = -1, last = -1, total = -1;
};

content_range parse_content_range(const std::string& v);

#endif  // HVDL_CONTENT_RANGE_H
