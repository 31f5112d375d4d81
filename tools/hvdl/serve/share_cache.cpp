#include "serve/share_cache.h"

#include <utility>

share_cache::share_cache(fetcher fetch, long lifetime_seconds, clock now, logger log)
    : fetch_(std::move(fetch)),
      lifetime_(lifetime_seconds),
      now_(std::move(now)),
      log_(std::move(log)) {}

folder_answer share_cache::folder(const std::string& entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::time_t now = now_();
    slot& s = slots_[entry];  // std::map keeps the slot where it is while others are added
    if (s.fetching) {
        unsigned long ended = s.fetches;
        done_.wait(lock, [&] { return s.fetches != ended; });
        return s.last;
    }
    if (s.good != nullptr && now < s.fresh_until) return {s.good, {}};
    return refresh(s, entry, lock);
}

folder_answer share_cache::refresh(slot& s, const std::string& entry,
                                   std::unique_lock<std::mutex>& lock) {
    s.fetching = true;
    lock.unlock();
    folder_answer a = fetch_(entry);
    lock.lock();
    if (a.listing != nullptr) {
        s.good = a.listing;
    } else if (s.good != nullptr) {
        log_("listing " + entry + " failed, serving the last good one: " + a.failure.message);
        a = {s.good, {}};
    }
    // A failure with nothing to fall back on is not kept: the next request tries again.
    if (a.listing != nullptr) s.fresh_until = now_() + lifetime_;
    s.last = a;
    s.fetching = false;
    ++s.fetches;
    done_.notify_all();
    return a;
}
