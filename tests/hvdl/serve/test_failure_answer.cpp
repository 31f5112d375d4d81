#include "serve/failure_answer.h"

#include <gtest/gtest.h>

#include "hvrch.h"

// Only a 429 is worth a client's retry; an account's limit looks the same to the plug-in
// (HVRCH_E_RATE) and must not be told to come back.
TEST(FailureAnswer, TellsABusyServiceFromTheAccountsLimits) {
    struct row {
        int rc;
        long http_status;
        unsigned status;
        bool retry_after;
    };
    const row rows[] = {
        {HVRCH_E_RATE, 429, 503, true},      {HVRCH_E_RATE, 200, 403, false},
        {HVRCH_E_RATE, 0, 403, false},       {HVRCH_E_NOTFOUND, 404, 404, false},
        {HVRCH_E_AUTH, 401, 502, false},     {HVRCH_E_NETWORK, 0, 502, false},
        {HVRCH_E_PROTOCOL, 200, 502, false}, {-42, 0, 502, false},
    };
    for (const row& r : rows) {
        failure_answer a = answer_for({r.rc, r.http_status, "message"});
        EXPECT_EQ(a.status, r.status) << r.rc << " " << r.http_status;
        EXPECT_EQ(a.retry_after, r.retry_after) << r.rc << " " << r.http_status;
        EXPECT_EQ(a.text.back(), '\n');
    }
}
