// content_range.h: the Content-Range of a file server's answer to a range request.
#ifndef HVDL_CONTENT_RANGE_H
#define HVDL_CONTENT_RANGE_H

#include <cstdint>
#include <string>

// "bytes FIRST-LAST/TOTAL", "bytes FIRST-LAST/*" or "bytes */TOTAL", the unit in any letter
// case; a "*" is -1. A range read always lies in the file (first <= last < total); a value that
// is anything else gives -1 in all three, so that no part of it is taken.
struct content_range {
    int64_t first = -1, last = -1, total = -1;
};

content_range parse_content_range(const std::string& v);

#endif  // HVDL_CONTENT_RANGE_H
