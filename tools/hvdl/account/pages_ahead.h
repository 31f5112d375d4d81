// pages_ahead.h: pages of the downloader store fetched ahead of the walk that reads them, a few
// side by side on threads of their own, so that a far service's round trips overlap.
#ifndef HVDL_PAGES_AHEAD_H
#define HVDL_PAGES_AHEAD_H

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "account/account.h"

class pages_ahead {
public:
    // Starts fetching pages `first` to `last` (counted from 1) in their order, at most `width`
    // at a time; once the service has answered any request with HTTP 429, one at a time, and
    // the next only when none is under way. A page that fails ends the sending: the pages
    // after it would not be read.
    pages_ahead(const account& a, std::size_t first, std::size_t last, std::size_t width);
    // Sends nothing more and waits for the requests under way.
    ~pages_ahead();
    pages_ahead(const pages_ahead&) = delete;
    pages_ahead& operator=(const pages_ahead&) = delete;

    bool holds(std::size_t page) const { return page >= first_ && page <= last_; }
    // Waits for page `page` (one it holds, each taken once) and hands over its answer; throws
    // what fetching it threw (an interruption).
    op_result take(std::size_t page);

private:
    struct slot {
        bool arrived = false;
        op_result answer{};
        std::exception_ptr thrown;
    };

    void fetch_pages();
    std::size_t width_now() const;

    const account& a_;
    const std::size_t first_, last_, width_;
    const unsigned long rate_limits_before_;

    std::mutex m_;
    std::condition_variable changed_;
    std::vector<slot> slots_;  // page first_ + i in slots_[i]
    std::size_t next_;         // the next page to send
    std::size_t under_way_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

#endif  // HVDL_PAGES_AHEAD_H
