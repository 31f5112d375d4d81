// account.h: one account, reached the way a player reaches it: the handler record with the
// host's own transport, or (demo mode) the flat operations on the plug-in's current transport.
#ifndef HVDL_ACCOUNT_H
#define HVDL_ACCOUNT_H

#include <string>

#include "account/plugin.h"

struct op_result {
    int rc;             // HVRCH_OK or a negative HVRCH_E_* code
    std::string json;   // the answer on success
    std::string error;  // the plug-in's message on failure
    // The HTTP status of the last answer the operation's requests got, 0 when none did (or
    // the transport was not hvdl's own).
    long http_status = 0;
};

class account {
public:
    // `io` null selects the flat operations; otherwise every call passes `io` to the record.
    account(const plugin& p, const halvex_io* io, std::string settings_json);

    // Each throws interruption() when a signal was noted while it ran.
    op_result validate() const;
    op_result list(const std::string& folder) const;
    op_result stream_url(const std::string& entry_json) const;
    op_result download(const std::string& config_json) const;

private:
    template <class Call>
    op_result run(Call call) const;

    const plugin& p_;
    const hvrch_handler& h_;
    const halvex_io* io_;
    std::string settings_;
};

#endif  // HVDL_ACCOUNT_H
