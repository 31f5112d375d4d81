#include "transfer/writeback.h"

#include <fcntl.h>

#include <cerrno>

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

// The new span first, so that the disk has it queued while the older one is waited on.
int writeback::grew_to(int64_t end) {
    if (!on_) return 0;
    writeback_plan::step s = plan_.grew_to(end);
    int err = sync_span(fd_, s.start, SYNC_FILE_RANGE_WRITE);
    if (err == 0)
        err = sync_span(fd_, s.wait, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                         SYNC_FILE_RANGE_WAIT_AFTER);
    if (err == 0) return 0;
    // The flush before the rename still writes everything; only its head start is lost.
    on_ = false;
    // A failed write seen here is consumed: the flush on the same descriptor would report
    // success, so the part's write fails now.
    return not_offered(err) ? 0 : err;
}
