#include "serve/share_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::shared_ptr<const share_listing> listing_named(const std::string& segment) {
    share_item i;
    i.segment = segment;
    return std::make_shared<const share_listing>(share_listing{i});
}

// A cache over a fetcher whose answers the test sets, on a clock the test turns.
struct ShareCache : ::testing::Test {
    std::mutex m;
    std::time_t now = 1000;
    int fetches = 0;
    bool fail = false;
    std::vector<std::string> logged;
    share_cache cache{[this](const std::string& entry) -> folder_answer {
                          std::lock_guard<std::mutex> hold(m);
                          ++fetches;
                          if (fail) return {nullptr, {-4, 0, "network down"}};
                          return {listing_named(entry + std::to_string(fetches)), {}};
                      },
                      30, [this] { return now; },
                      [this](const std::string& line) { logged.push_back(line); }};

    std::string segment(const folder_answer& a) {
        return a.listing == nullptr ? "<failed: " + a.failure.message + ">"
                                    : a.listing->front().segment;
    }
};

}  // namespace

TEST_F(ShareCache, ServesAListingForItsLifetimeThenFetchesAgain) {
    EXPECT_EQ(segment(cache.folder("downloader")), "downloader1");
    now += 29;
    EXPECT_EQ(segment(cache.folder("downloader")), "downloader1");
    EXPECT_EQ(segment(cache.folder("seedbox")), "seedbox2");
    now += 1;
    EXPECT_EQ(segment(cache.folder("downloader")), "downloader3");
}

TEST_F(ShareCache, AFailedRefreshKeepsTheLastGoodListingAndLogsIt) {
    EXPECT_EQ(segment(cache.folder("downloader")), "downloader1");
    now += 60;
    fail = true;
    EXPECT_EQ(segment(cache.folder("downloader")), "downloader1");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("network down"), std::string::npos);
    // Kept for another lifetime: a failing service is not asked at every request.
    EXPECT_EQ(segment(cache.folder("downloader")), "downloader1");
    EXPECT_EQ(fetches, 2);
}

TEST_F(ShareCache, AFolderNeverListedPassesTheFailureOnAndTriesAgainNextTime) {
    fail = true;
    EXPECT_EQ(segment(cache.folder("seedbox")), "<failed: network down>");
    fail = false;
    EXPECT_EQ(segment(cache.folder("seedbox")), "seedbox2");
}

// Requests that come while a folder is being fetched wait for that fetch and share its answer,
// failure included. The clock is read by every request under the cache's lock before it waits,
// so the fetch is let go only once every other request is waiting for it.
TEST(ShareCacheFetch, RequestsDuringAFetchShareIt) {
    constexpr int others = 6;
    std::mutex m;
    std::condition_variable cv;
    int clock_reads = 0;
    std::atomic<int> fetches{0};
    share_cache cache(
        [&](const std::string&) -> folder_answer {
            ++fetches;
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return clock_reads == others + 1; });
            return {nullptr, {-9, 429, "busy"}};
        },
        0,  // nothing is kept: a request after the fetch would fetch again
        [&] {
            std::lock_guard<std::mutex> hold(m);
            ++clock_reads;
            cv.notify_all();
            return std::time_t(0);
        },
        [](const std::string&) {});
    std::vector<std::thread> threads;
    std::vector<std::string> seen(others + 1);
    for (int i = 0; i <= others; ++i)
        threads.emplace_back([&, i] { seen[i] = cache.folder("downloader").failure.message; });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(fetches.load(), 1);
    for (const std::string& s : seen) EXPECT_EQ(s, "busy");
}
