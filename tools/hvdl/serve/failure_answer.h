// failure_answer.h: what the share answers a client when the listing it needs failed.
#ifndef HVDL_SERVE_FAILURE_ANSWER_H
#define HVDL_SERVE_FAILURE_ANSWER_H

#include <string>

#include "serve/share_tree.h"

// HTTP 429 from the service is 503 with Retry-After, a limit of the account 403, an item the
// service no longer has 404, everything else (a refused key, the network) 502.
struct failure_answer {
    unsigned status;
    bool retry_after;
    std::string text;
};
failure_answer answer_for(const listing_failure& f);

#endif  // HVDL_SERVE_FAILURE_ANSWER_H
