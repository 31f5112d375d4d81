#include "serve/failure_answer.h"

#include "hvrch.h"

failure_answer answer_for(const listing_failure& f) {
    if (f.rc == HVRCH_E_RATE && f.http_status == 429)
        return {503, true, "The service asks to slow down; try again shortly.\n"};
    if (f.rc == HVRCH_E_RATE) return {403, false, "A limit of the account refused the listing.\n"};
    if (f.rc == HVRCH_E_NOTFOUND) return {404, false, "Not found.\n"};
    if (f.rc == HVRCH_E_AUTH) return {502, false, "The service refused the API key.\n"};
    return {502, false, "The service could not be reached or gave an answer hvdl cannot use.\n"};
}
