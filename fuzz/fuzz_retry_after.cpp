// hvdl's reader of Retry-After. No wait is ever negative; a value of digits alone, blanks around
// it, is that many seconds (a huge number a huge wait); digits with anything else are refused
// whole, never read for the number they begin with; an IMF-fixdate or asctime date is the
// seconds from now to it (none when it is past). A refused value leaves the growing wait as it
// is, and one that is read replaces it or, beyond the bound, stops the retries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "transfer/retry.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "retry_after: %s\n", what);
    std::abort();
}

// 2015-10-21 07:27:30 UTC.
constexpr std::time_t s_now = 1445412450;
constexpr long long s_huge = 999999999999LL;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value without the blanks a header may carry around it.
std::string trimmed(const std::string& v) {
    size_t first = v.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1);
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

int month_of(const char* s) {
    static const char* const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(months + 3 * m, s, 3) == 0) return m + 1;
    return 0;
}

bool weekday(const char* s) {
    static const char* const days = "MonTueWedThuFriSatSun";
    for (int d = 0; d < 7; ++d)
        if (std::strncmp(days + 3 * d, s, 3) == 0) return true;
    return false;
}

// `n` digits at `s`, or -1.
int digits(const char* s, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!is_digit(s[i])) return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// An IMF-fixdate ("Wed, 21 Oct 2015 07:28:00 GMT") or an asctime date ("Wed Oct 21 07:28:00
// 2015", the day blank-padded) as seconds since 1970; -1 when it is neither, names a day that
// does not exist or lies before 1970.
long long http_date(const std::string& v) {
    int y, mon, d, hh, mm, ss;
    const char* s = v.c_str();
    if (v.size() == 29 && weekday(s) && v.compare(3, 2, ", ") == 0 && s[7] == ' ' && s[11] == ' ' &&
        s[16] == ' ' && s[19] == ':' && s[22] == ':' && v.compare(25, 4, " GMT") == 0) {
        d = digits(s + 5, 2), mon = month_of(s + 8), y = digits(s + 12, 4);
        hh = digits(s + 17, 2), mm = digits(s + 20, 2), ss = digits(s + 23, 2);
    } else if (v.size() == 24 && weekday(s) && s[3] == ' ' && s[7] == ' ' && s[10] == ' ' &&
               s[13] == ':' && s[16] == ':' && s[19] == ' ') {
        d = s[8] == ' ' ? digits(s + 9, 1) : digits(s + 8, 2);
        mon = month_of(s + 4), y = digits(s + 20, 4);
        hh = digits(s + 11, 2), mm = digits(s + 14, 2), ss = digits(s + 17, 2);
    } else {
        return -1;
    }
    static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    if (y < 1970 || mon == 0 || d < 1 || d > month_days[mon - 1] ||
        (mon == 2 && d == 29 && !leap) || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 ||
        ss > 59)
        return -1;
    return days_from_civil(y, mon, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    const long long got = retry_after_seconds(value, s_now);
    check(got >= -1, "a negative wait");

    const std::string v = trimmed(value);
    const bool all_digits = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
    if (all_digits) {
        long long want = 0;
        for (char c : v) want = want > s_huge ? want : want * 10 + (c - '0');
        check(got == (want > s_huge ? s_huge : want), "digits read as another number");
    } else if (!v.empty() && is_digit(v[0])) {
        check(got == -1, "a number taken from a value that is more than one");
    }
    const long long date = http_date(v);
    if (date >= 0) check(got == (date > s_now ? date - s_now : 0), "a date read as another time");

    for (int k : {1, 3, 9}) {
        const long delay = retry_delay_ms(k, value, s_now);
        if (got < 0)
            check(delay == retry_backoff_ms(k), "a refused value changed the wait");
        else if (got > retry_longest_wait_ms / 1000)
            check(delay == -1, "a wait beyond the bound taken");
        else
            check(delay == got * 1000, "the service's wait not taken");
    }
    return 0;
}
