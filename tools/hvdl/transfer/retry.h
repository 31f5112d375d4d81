// retry.h: when hvdl asks again after a failed request, and how long it waits first.
//
// One policy for every request hvdl retries: a service that asks it to slow down (HTTP 429)
// and a network that failed on the way. The waits grow 1, 2, 4, 8 s... and none is longer than
// retry_longest_wait_ms; a Retry-After the service gives replaces the growing wait, as long as
// it stays within that bound. A person at the terminal can end any wait with Ctrl-C.
#ifndef HVDL_RETRY_H
#define HVDL_RETRY_H

#include <curl/curl.h>

#include <ctime>
#include <string>

// The retries after the first try when --retry is not given.
constexpr int retry_default_count = 4;
// The longest single wait, and the longest Retry-After honoured. A service that asks for more
// is not asked again: the user hears how long it wants instead of watching hvdl sit still.
constexpr long retry_longest_wait_ms = 60000;

// The wait before retry `k` (1 for the first): 1 s doubled at each retry, up to the bound.
long retry_backoff_ms(int k);

// A Retry-After value as seconds from `now`: delta-seconds, or an HTTP-date (one in the past
// is 0). -1 when it is neither.
long long retry_after_seconds(const std::string& value, std::time_t now);

// The wait before retry `k` of an answer whose Retry-After is `retry_after` ("" when it has
// none): the service's own when it gave one that reads, else the growing wait. -1 when the
// service asks for longer than retry_longest_wait_ms.
long retry_delay_ms(int k, const std::string& retry_after, std::time_t now);

// A libcurl failure that may well pass on its own: a connection refused, reset or cut short, a
// time-out, an empty answer. Certificates, redirects, size caps and the like would only fail
// the same way again.
bool retry_transient(CURLcode rc);

// Waits `ms` milliseconds unless SIGINT, SIGTERM or SIGHUP (those not ignored) comes first;
// returns that signal, else 0. The caller notes it where the rest of hvdl looks for it.
int retry_wait(long ms);

#endif  // HVDL_RETRY_H
