#include "account/pages_ahead.h"

#include <algorithm>
#include <utility>

#include "account/store_pages.h"
#include "transfer/curl_io.h"

pages_ahead::pages_ahead(const account& a, std::size_t first, std::size_t last, std::size_t width)
    : a_(a),
      first_(first),
      last_(last),
      width_(width),
      rate_limits_before_(curl_io_rate_limits()),
      slots_(last - first + 1),
      next_(first) {
    for (std::size_t i = 0; i < std::min(width, slots_.size()); ++i)
        threads_.emplace_back([this] { fetch_pages(); });
}

pages_ahead::~pages_ahead() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

// A service that asked to slow down gets one request at a time from then on.
std::size_t pages_ahead::width_now() const {
    return curl_io_rate_limits() != rate_limits_before_ ? 1 : width_;
}

void pages_ahead::fetch_pages() {
    curl_io_helper_thread();
    std::unique_lock<std::mutex> lock(m_);
    while (true) {
        changed_.wait(lock, [&] { return stopped_ || next_ > last_ || under_way_ < width_now(); });
        if (stopped_ || next_ > last_) return;
        std::size_t page = next_++;
        ++under_way_;
        lock.unlock();
        slot got;
        try {
            got.answer = a_.list(store_pages::folder_of(page));
        } catch (...) {
            got.thrown = std::current_exception();
        }
        got.arrived = true;
        lock.lock();
        --under_way_;
        if (got.thrown || got.answer.rc != 0) stopped_ = true;
        slots_[page - first_] = std::move(got);
        changed_.notify_all();
    }
}

op_result pages_ahead::take(std::size_t page) {
    std::unique_lock<std::mutex> lock(m_);
    slot& s = slots_[page - first_];
    changed_.wait(lock, [&] { return s.arrived; });
    if (s.thrown) std::rethrow_exception(s.thrown);
    return std::move(s.answer);
}
