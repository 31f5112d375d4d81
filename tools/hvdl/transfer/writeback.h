// writeback.h: the part handed to the disk span by span while the transfer goes on, so that
// the flush before the rename finds little left to write and dirty memory stays bounded.
#ifndef HVDL_WRITEBACK_H
#define HVDL_WRITEBACK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Bytes [offset, offset + length) of the file; a length of 0 asks for nothing.
struct file_span {
    int64_t offset = 0;
    int64_t length = 0;
};

// How much of the file one step hands to the disk: a few MiB, so that a step costs a few
// system calls per MiB and the page cache holds at most a few spans of unwritten data.
constexpr int64_t writeback_span = int64_t{4} << 20;

// Which bytes to hand to the disk as the file grows from `from`: every span that ends on a
// multiple of `span_bytes` once it is complete, and the span handed before it waited on, so
// that no more than two spans are being written at once whatever the file's size.
class writeback_plan {
public:
    explicit writeback_plan(int64_t from, int64_t span_bytes = writeback_span)
        : span_(span_bytes), started_(from), waited_(from) {}
    struct step {
        file_span start;  // newly complete: its writing begins
        file_span wait;   // handed before: waited on until it is on the disk
    };
    // The file now ends at `end`.
    step grew_to(int64_t end);

private:
    int64_t span_;
    int64_t started_;  // bytes before it have been handed to the disk
    int64_t waited_;   // bytes before it are on the disk as far as this plan knows
};

// The plan carried out on `fd` (-1: none, as for standard output, which is never flushed) by a
// thread of its own, so that handing pages to the disk costs the transfer no time; the transfer
// waits only when the thread is `queued_steps` spans behind, so that the unwritten part of the
// file stays under about seven spans, 28 MiB, whatever its size. A file that cannot be written back early (a
// pipe, a file system or a kernel without sync_file_range) is left to the flush before the
// rename, without a word; a write the disk failed is reported, since that flush would no longer
// report it.
class writeback {
public:
    writeback(int fd, int64_t from) : fd_(fd), plan_(from), on_(fd >= 0) {}
    ~writeback() { finish(); }
    writeback(const writeback&) = delete;
    writeback& operator=(const writeback&) = delete;

    // The file now ends at `end`: 0, or the errno of a failed write of its bytes.
    int grew_to(int64_t end);
    // The file was emptied or replaced: the plan starts again at `from`.
    void restart(int64_t from);
    // Ends the thread once the step under way is done, dropping the ones queued behind it: 0,
    // or the errno of a failed write. Called before the file is flushed, so that the two never
    // race for an error.
    int finish();
    bool on() const { return on_; }

private:
    static constexpr int queued_steps = 4;  // steps handed over and not yet taken by the thread

    void run();
    int reported_error();

    int fd_;
    writeback_plan plan_;
    bool on_;  // the transfer's own: the thread only ever sets failed_
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    writeback_plan::step queue_[queued_steps];
    int first_ = 0, count_ = 0;  // the queue's steps, oldest first
    bool busy_ = false;          // the thread is carrying out a step
    bool ending_ = false;
    bool failed_ = false;  // the thread met a failure and ended
    int error_ = 0;        // the failed write it saw, until it is reported
};

#endif  // HVDL_WRITEBACK_H
