// share_cache.h: the share's listings, each kept for a while and fetched once however many
// clients ask for it at the same moment.
//
// A listing younger than the lifetime is served as it is. The first request for an older (or
// missing) one fetches it, and every request that comes while that fetch runs waits for the same
// answer. When a refresh fails, the last good listing is served again for another lifetime and
// the failure is logged; only a folder that never listed passes the failure on.
#ifndef HVDL_SERVE_SHARE_CACHE_H
#define HVDL_SERVE_SHARE_CACHE_H

#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "serve/share_tree.h"

class share_cache : public listing_source {
public:
    // Lists `entry` afresh; never throws.
    using fetcher = std::function<folder_answer(const std::string& entry)>;
    // Read once by each request, under the cache's lock, before it looks at the listing.
    using clock = std::function<std::time_t()>;
    using logger = std::function<void(const std::string& line)>;

    share_cache(fetcher fetch, long lifetime_seconds, clock now, logger log);

    folder_answer folder(const std::string& entry) override;

private:
    struct slot {
        std::shared_ptr<const share_listing> good;  // the last good listing, null before one
        std::time_t fresh_until = 0;
        bool fetching = false;
        folder_answer last;         // the answer of the fetch that ended last
        unsigned long fetches = 0;  // fetches ended, so that a waiter knows its own has
    };

    folder_answer refresh(slot& s, const std::string& entry, std::unique_lock<std::mutex>& lock);

    fetcher fetch_;
    long lifetime_;
    clock now_;
    logger log_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::map<std::string, slot> slots_;
};

#endif  // HVDL_SERVE_SHARE_CACHE_H
