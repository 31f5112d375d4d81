#include "transfer/writeback.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <system_error>

namespace {

// What sync_file_range says when the file cannot be written back early at all: not a regular
// file, or a file system or kernel that does not offer it.
bool not_offered(int err) {
    return err == EINVAL || err == ENOSYS || err == ESPIPE || err == EOPNOTSUPP;
}

// 0, or the errno of a call that failed.
int sync_span(int fd, const file_span& s, unsigned flags) {
    if (s.length == 0) return 0;
    int rc;
    do {
        rc = sync_file_range(fd, s.offset, s.length, flags);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// The new span first, so that the disk has it queued while the older one is waited on.
int carry_out(int fd, const writeback_plan::step& s) {
    int err = sync_span(fd, s.start, SYNC_FILE_RANGE_WRITE);
    if (err != 0) return err;
    return sync_span(
        fd, s.wait,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

}  // namespace

writeback_plan::step writeback_plan::grew_to(int64_t end) {
    step s;
    int64_t complete = end / span_ * span_;
    if (complete <= started_) return s;
    s.start = {started_, complete - started_};
    s.wait = {waited_, started_ - waited_};
    waited_ = started_;
    started_ = complete;
    return s;
}

int writeback::grew_to(int64_t end) {
    if (!on_) return 0;
    writeback_plan::step s = plan_.grew_to(end);
    if (s.start.length == 0) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        // The thread takes no signal: Ctrl-C and the like reach the transfer, which stops.
        sigset_t all, saved;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &saved);
        try {
            thread_ = std::thread(&writeback::run, this);
        } catch (const std::system_error&) {
            on_ = false;  // the flush before the rename writes it all
        }
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        if (!on_) return 0;
    }
    changed_.wait(lock, [this] { return count_ < queued_steps || failed_; });
    if (failed_) {
        on_ = false;
        return reported_error();
    }
    queue_[(first_ + count_) % queued_steps] = s;
    ++count_;
    changed_.notify_all();
    return 0;
}

void writeback::restart(int64_t from) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // What the thread has yet to do belongs to bytes that are gone.
        count_ = 0;
        changed_.wait(lock, [this] { return !busy_; });
    }
    plan_ = writeback_plan(from);
}

int writeback::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (thread_.joinable()) {
        // The flush that follows writes what is still queued faster than the steps would, all
        // at once; the step under way is waited for, so that its failure is not lost.
        count_ = 0;
        ending_ = true;
        changed_.notify_all();
        lock.unlock();
        thread_.join();
        lock.lock();
        ending_ = false;
    }
    if (failed_) on_ = false;
    return reported_error();
}

// Reported once: after it the flush before the rename is all there is. The mutex is held.
int writeback::reported_error() {
    int err = error_;
    error_ = 0;
    return err;
}

void writeback::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return count_ > 0 || ending_; });
        if (count_ == 0) return;
        writeback_plan::step s = queue_[first_];
        first_ = (first_ + 1) % queued_steps;
        --count_;
        busy_ = true;
        lock.unlock();
        int err = carry_out(fd_, s);
        lock.lock();
        busy_ = false;
        if (err != 0) {
            // The flush before the rename still writes everything; only its head start is lost.
            // A failed write seen here is consumed, and the flush on the same descriptor would
            // report success: the part's write fails instead.
            failed_ = true;
            if (!not_offered(err)) error_ = err;
            count_ = 0;
        }
        changed_.notify_all();
        if (failed_) return;
    }
}
