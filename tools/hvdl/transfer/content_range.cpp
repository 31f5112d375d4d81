#include "transfer/content_range.h"

#include <strings.h>

#include <cstdlib>

namespace {

// A count of bytes: digits, leading zeros or not, below 10^18 (far more than any file); -1 when
// it is anything else.
int64_t range_number(const std::string& digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && digits.size() - first > 18) return -1;
    return std::strtoll(digits.c_str(), nullptr, 10);
}

}  // namespace

content_range parse_content_range(const std::string& v) {
    const content_range none;
    if (v.size() < 6 || strncasecmp(v.c_str(), "bytes ", 6) != 0) return none;
    size_t slash = v.find('/', 6);
    if (slash == std::string::npos) return none;
    const std::string span = v.substr(6, slash - 6), length = v.substr(slash + 1);
    content_range r;
    if (span != "*") {
        size_t dash = span.find('-');
        if (dash == std::string::npos) return none;
        r.first = range_number(span.substr(0, dash));
        r.last = range_number(span.substr(dash + 1));
        if (r.first < 0 || r.last < 0 || r.first > r.last) return none;
    }
    if (length != "*" || span == "*") {
        r.total = range_number(length);
        if (r.total < 0 || r.last >= r.total) return none;
    }
    return r;
}
