#include "content_range.h"

#include <cstdlib>

namespace {

int64_t range_number(const std::string& digits) {
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtoll(digits.c_str(), nullptr, 10);
}

}  // namespace

content_range parse_content_range(const std::string& v) {
    content_range r;
    size_t slash = v.find('/');
    if (v.rfind("bytes ", 0) != 0 || slash == std::string::npos) return r;
    std::string span = v.substr(6, slash - 6);
    size_t dash = span.find('-');
    r.total = range_number(v.substr(slash + 1));
    if (dash != std::string::npos) {
        r.first = range_number(span.substr(0, dash));
        r.last = range_number(span.substr(dash + 1));
    }
    return r;
}
