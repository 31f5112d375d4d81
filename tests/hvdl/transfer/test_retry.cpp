// hvdl's retry policy: the waits, the service's Retry-After in its forms, the failures worth a
// second try, and a wait that a signal ends.
#include <gtest/gtest.h>
#include <signal.h>

#include "transfer/retry.h"

namespace {

// 2015-10-21 07:28:00 UTC, the moment the dates below name, less half a minute.
constexpr std::time_t s_now = 1445412480 - 30;

TEST(RetryPolicy, WaitsGrowUpToTheBound) {
    const long want[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(retry_backoff_ms(k), want[k - 1]) << "retry " << k;
    EXPECT_EQ(retry_backoff_ms(1000), retry_longest_wait_ms) << "no overflow on a long run";
}

TEST(RetryPolicy, ReadsRetryAfterInBothForms) {
    struct Case {
        const char* value;
        long long want;
        const char* why;
    };
    const Case cases[] = {
        {"1", 1, "delta-seconds"},
        {" 120 \r\n", 120, "blanks around it"},
        {"0", 0, "at once"},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 30, "IMF-fixdate"},
        {"Wednesday, 21-Oct-15 07:28:00 GMT", 30, "RFC 850 date"},
        {"Wed Oct 21 07:28:00 2015", 30, "asctime date"},
        {"Tue, 20 Oct 2015 07:28:00 GMT", 0, "a date gone by"},
        {"99999999999999999999", 999999999999LL, "too many digits stays a huge wait"},
        {"00000000000000000000002", 2, "leading zeros"},
        {"", -1, "empty"},
        {"-5", -1, "a sign"},
        {"1.5", -1, "a fraction"},
        {"soon", -1, "no date"},
        {"Wed, 21 Oct 2015 07:28:00 GMT; x=<y>", -1, "a date with junk after it"},
    };
    for (const Case& c : cases) EXPECT_EQ(retry_after_seconds(c.value, s_now), c.want) << c.why;
}

TEST(RetryPolicy, RetryAfterReplacesTheGrowingWaitWithinTheBound) {
    struct Case {
        int k;
        const char* retry_after;
        long want;
        const char* why;
    };
    const Case cases[] = {
        {3, "", 4000, "none given: the growing wait"},
        {3, "soon", 4000, "unreadable: the growing wait"},
        {1, "5", 5000, "the service's own"},
        {4, "Wed, 21 Oct 2015 07:28:00 GMT", 30000, "as a date"},
        {1, "60", 60000, "the bound itself"},
        {1, "61", -1, "beyond the bound: not waited for"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(retry_delay_ms(c.k, c.retry_after, s_now), c.want) << c.why;
}

TEST(RetryPolicy, TriesAgainOnlyAfterFailuresThatMayPass) {
    for (CURLcode rc : {CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT, CURLE_SEND_ERROR,
                        CURLE_RECV_ERROR, CURLE_GOT_NOTHING, CURLE_PARTIAL_FILE})
        EXPECT_TRUE(retry_transient(rc)) << curl_easy_strerror(rc);
    for (CURLcode rc : {CURLE_OK, CURLE_PEER_FAILED_VERIFICATION, CURLE_UNSUPPORTED_PROTOCOL,
                        CURLE_TOO_MANY_REDIRECTS, CURLE_FILESIZE_EXCEEDED, CURLE_WRITE_ERROR,
                        CURLE_COULDNT_RESOLVE_HOST, CURLE_ABORTED_BY_CALLBACK})
        EXPECT_FALSE(retry_transient(rc)) << curl_easy_strerror(rc);
}

// A signal already waiting ends the wait at once, however long it was to be, and the wait says
// which it was.
TEST(RetryPolicy, ASignalEndsTheWait) {
    sigset_t term, saved;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &saved), 0);
    raise(SIGTERM);
    EXPECT_EQ(retry_wait(retry_longest_wait_ms), SIGTERM);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace
