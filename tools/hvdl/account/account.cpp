#include "account/account.h"

#include <utility>
#include <vector>

#include "base/interrupt.h"
#include "transfer/curl_io.h"

namespace {
// Large enough for any listing the service sends in one page; a larger answer still arrives,
// through the thread's result slot.
constexpr int answer_capacity = 256 * 1024;
}  // namespace

account::account(const plugin& p, const halvex_io* io, std::string settings_json)
    : p_(p), h_(p.record()), io_(io), settings_(std::move(settings_json)) {}

// Runs one operation into a buffer of our own. When the answer outgrows it the plug-in reports
// HVRCH_E_BUFFER and keeps the whole JSON in this thread's result slot, where we read it. An
// operation that Ctrl-C cut short ends the command as interrupted, whatever the plug-in made of
// its transfer's end.
template <class Call>
op_result account::run(Call call) const {
    std::vector<char> out(answer_capacity);
    int rc = call(out.data(), static_cast<int>(out.size()));
    stop_if_interrupted();
    long status = io_ != nullptr ? curl_io_last_status() : 0;
    if (rc == HVRCH_OK) return {rc, out.data(), "", status};
    if (rc == HVRCH_E_BUFFER && *p_.result_json() != '\0')
        return {HVRCH_OK, p_.result_json(), "", status};
    return {rc, "", p_.last_error(), status};
}

op_result account::validate() const {
    const char* s = settings_.c_str();
    return run([&](char* out, int cap) {
        return io_ != nullptr ? h_.validate(io_, s, out, cap) : p_.validate(s, out, cap);
    });
}

op_result account::list(const std::string& folder) const {
    const char* s = settings_.c_str();
    const char* f = folder.c_str();
    return run([&](char* out, int cap) {
        return io_ != nullptr ? h_.list(io_, s, f, out, cap) : p_.list(s, f, out, cap);
    });
}

op_result account::stream_url(const std::string& entry_json) const {
    const char* s = settings_.c_str();
    const char* e = entry_json.c_str();
    return run([&](char* out, int cap) {
        return io_ != nullptr ? h_.stream_url(io_, s, e, out, cap) : p_.stream_url(s, e, out, cap);
    });
}

op_result account::download(const std::string& config_json) const {
    const char* s = settings_.c_str();
    const char* c = config_json.c_str();
    return run([&](char* out, int cap) {
        return io_ != nullptr ? h_.download(io_, s, c, out, cap) : p_.download(s, c, out, cap);
    });
}
