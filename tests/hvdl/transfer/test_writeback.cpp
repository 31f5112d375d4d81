// The part handed to the disk span by span: which bytes each growth hands over and waits on,
// from an empty file and from a resumed one, and what becomes of a descriptor that cannot be
// written back early or whose write fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "transfer/writeback.h"

namespace {

constexpr int64_t span = 100;

struct grown {
    int64_t end;
    file_span start, wait;
};

// Spans of no length ask for the same thing, nothing, wherever they begin.
bool operator==(const file_span& a, const file_span& b) {
    return a.length == b.length && (a.length == 0 || a.offset == b.offset);
}

std::string shown(const file_span& s) {
    return "[" + std::to_string(s.offset) + ", +" + std::to_string(s.length) + ")";
}

TEST(WritebackPlan, HandsEachCompleteSpanOverAndWaitsOnTheOneBefore) {
    struct Case {
        const char* why;
        int64_t from;
        std::vector<grown> steps;
    };
    const Case cases[] = {
        {"an empty file, a span at a time",
         0,
         {{40, {}, {}},
          {100, {0, 100}, {}},
          {150, {}, {}},
          {230, {100, 100}, {0, 100}},
          {300, {200, 100}, {100, 100}}}},
        {"a resumed file: its first span runs from where the part ended",
         130,
         {{199, {}, {}}, {200, {130, 70}, {}}, {310, {200, 100}, {130, 70}}}},
        {"a resume that ends on a boundary starts on it",
         200,
         {{250, {}, {}}, {300, {200, 100}, {}}}},
        {"a write across several spans hands them over at once, and the next waits on all",
         0,
         {{50, {}, {}}, {370, {0, 300}, {}}, {420, {300, 100}, {0, 300}}}},
        {"a growth that ends short of the next boundary changes nothing",
         0,
         {{100, {0, 100}, {}}, {199, {}, {}}, {199, {}, {}}}},
    };
    for (const Case& c : cases) {
        writeback_plan plan(c.from, span);
        for (const grown& g : c.steps) {
            writeback_plan::step s = plan.grew_to(g.end);
            EXPECT_TRUE(s.start == g.start) << c.why << ", at " << g.end << ": started "
                                            << shown(s.start) << ", not " << shown(g.start);
            EXPECT_TRUE(s.wait == g.wait) << c.why << ", at " << g.end << ": waited on "
                                          << shown(s.wait) << ", not " << shown(g.wait);
        }
    }
}

// The descriptors a case opened, closed at the end of its scope.
struct opened {
    std::vector<int> fds;
    ~opened() {
        for (int fd : fds) close(fd);
    }
};

TEST(Writeback, GoesOnOnAFileAndFallsBackSilentlyWhereItCannot) {
    enum class kind { file, pipe, none, closed };
    struct Case {
        const char* why;
        kind k;
        int want_err;  // told once
        bool stays_on;
    };
    const Case cases[] = {
        {"a regular file is written back early", kind::file, 0, true},
        {"a pipe is left to the last flush, without a word", kind::pipe, 0, false},
        {"standard output is never flushed, so it is not written back either", kind::none, 0,
         false},
        {"a failure that is not a missing feature is the write's own", kind::closed, EBADF, false},
    };
    for (const Case& c : cases) {
        opened o;
        int fd = -1;
        if (c.k == kind::file) {
            std::string name = ::testing::TempDir() + "hvdl-writeback-XXXXXX";
            fd = mkstemp(name.data());
            ASSERT_GE(fd, 0);
            unlink(name.c_str());
            o.fds.push_back(fd);
        } else if (c.k == kind::pipe) {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            o.fds = {ends[0], ends[1]};
            fd = ends[1];
        } else if (c.k == kind::closed) {
            fd = dup(STDERR_FILENO);
            close(fd);
        }
        writeback w(fd, 0);
        // The thread meets a failure in its own time, and it is told once, at a later span or at
        // the end. Ten spans fill the thread's queue, so the first one has been carried out
        // before the last is handed over.
        std::vector<int> told;
        for (int64_t end = writeback_span / 2; end <= 10 * writeback_span;
             end += writeback_span / 2)
            if (int err = w.grew_to(end)) told.push_back(err);
        if (int err = w.finish()) told.push_back(err);
        EXPECT_EQ(told, c.want_err == 0 ? std::vector<int>{} : std::vector<int>{c.want_err})
            << c.why;
        EXPECT_EQ(w.on(), c.stays_on) << c.why;
    }
}

}  // namespace
