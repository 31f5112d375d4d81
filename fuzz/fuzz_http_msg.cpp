// The message for a failed HTTP status: the first two bytes pick the status and the size of the
// message buffer; the rest is the body, which need not end in a NUL.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int64_t statuses[] = {0, 100, 302, 400, 401, 403, 404, 429, 500, 503, 599, 600, -1};
    int64_t status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    size_t mn = 1 + data[1] * 4;
    std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string msg(mn + 16, '\x7f');
    hvdl_http_msg(Op(&msg[0], mn), status, body.data(), body.size(), "downloader/list");
    FUZZ_CHECK(memchr(msg.data(), '\0', mn) != nullptr);
    FUZZ_CHECK(msg.compare(mn, 16, std::string(16, '\x7f')) == 0);
    return 0;
}
