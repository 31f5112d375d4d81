// test_op.h: an operation context made for one call of an internal routine, over the caller's
// message buffer and, for an operation, its session.
#ifndef TEST_OP_H
#define TEST_OP_H

#include "hvdl_internal.h"

struct Op {
    hvdl_op op;
    Op(char* msg, size_t mn) : op{nullptr, msg, mn, false} {}
    // Writes are allowed: a test of the write switch sets it itself.
    Op(hvdl_sess* s, char* msg, size_t mn) : op{s, msg, mn, true} {}
    operator hvdl_op*() { return &op; }
};

#endif  // TEST_OP_H
