#include "serve/range_answer.h"

#include <cstdlib>

#include "transfer/content_range.h"

std::string forwarded_range(const std::string& range) {
    if (range.compare(0, 6, "bytes=") != 0) return "";
    std::string spec = range.substr(6);
    if (spec.empty() || spec.find_first_not_of("0123456789-") != std::string::npos) return "";
    size_t dash = spec.find('-');
    if (dash == std::string::npos || spec.find('-', dash + 1) != std::string::npos) return "";
    if (dash == 0 && spec.size() == 1) return "";
    return "bytes=" + spec;
}

namespace {

bool read_length(const std::string& v, int64_t* out) {
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::strtoll(v.c_str(), nullptr, 10);
    return true;
}

}  // namespace

bool proxy_answer(bool asked, long status, const std::string& range_header,
                  const std::string& length, proxy_head* out) {
    *out = proxy_head{};
    int64_t n = -1;
    bool has_length = read_length(length, &n);
    if (!length.empty() && !has_length) return false;
    if (status == 200) {
        *out = {200, n, ""};
        return true;
    }
    content_range r = parse_content_range(range_header);
    if (status == 416) {
        // Only "bytes */TOTAL" says what a client needs: how large the file is.
        *out = {416, 0, r.first < 0 && r.total >= 0 ? range_header : ""};
        return true;
    }
    if (status != 206 || r.first < 0) return false;
    int64_t part = r.last - r.first + 1;
    if (has_length && n != part) return false;
    if (!asked) {
        if (r.first != 0 || r.total != part) return false;
        *out = {200, part, ""};
        return true;
    }
    *out = {206, part, range_header};
    return true;
}
