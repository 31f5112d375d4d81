#include "transfer/retry.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

long retry_backoff_ms(int k) {
    long ms = 1000;
    for (int i = 1; i < k && ms < retry_longest_wait_ms; ++i) ms *= 2;
    return ms < retry_longest_wait_ms ? ms : retry_longest_wait_ms;
}

long long retry_after_seconds(const std::string& value, std::time_t now) {
    size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return -1;
    std::string v = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
    if (all_digits(v)) {
        // Leading zeros add nothing to the number; more digits than this is no wait anyone
        // means, and only has to stay clear of overflow.
        const std::string n = v.substr(std::min(v.find_first_not_of('0'), v.size() - 1));
        return n.size() > 12 ? 999999999999LL : std::stoll(n);
    }
    // An HTTP-date is a weekday's name, then letters, digits, blanks, commas, colons and
    // hyphens; libcurl reads its three forms (IMF-fixdate, RFC 850 and asctime).
    if (v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ,:-") !=
            std::string::npos ||
        !(v[0] >= 'A' && v[0] <= 'Z'))
        return -1;
    std::time_t when = curl_getdate(v.c_str(), nullptr);
    if (when == -1) return -1;
    return when > now ? static_cast<long long>(when - now) : 0;
}

long retry_delay_ms(int k, const std::string& retry_after, std::time_t now) {
    long long asked = retry_after.empty() ? -1 : retry_after_seconds(retry_after, now);
    if (asked < 0) return retry_backoff_ms(k);
    if (asked > retry_longest_wait_ms / 1000) return -1;
    return static_cast<long>(asked * 1000);
}

bool retry_transient(CURLcode rc) {
    return rc == CURLE_COULDNT_CONNECT || rc == CURLE_OPERATION_TIMEDOUT ||
           rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING ||
           rc == CURLE_PARTIAL_FILE;
}

int retry_wait(long ms) {
    // The signals are blocked and taken with sigtimedwait, so the wait ends the moment one comes,
    // with no handler to race against. One the user set to be ignored (nohup) stays ignored.
    sigset_t wanted;
    sigemptyset(&wanted);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaddset(&wanted, sig);
    }
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &wanted, &saved);
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    struct timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int got = 0;
    while (true) {
        got = sigtimedwait(&wanted, nullptr, &left);
        if (got > 0 || errno != EINTR) break;
        // Another signal (a resized window) broke in: wait out what is left.
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long done =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (done >= ms) break;
        left = {static_cast<time_t>((ms - done) / 1000),
                static_cast<long>((ms - done) % 1000) * 1000000L};
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return got > 0 ? got : 0;
}
