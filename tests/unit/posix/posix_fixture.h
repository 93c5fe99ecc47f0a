// The POSIX layers of lonvar-remote, real, with faults put into the calls table. Every
// test starts from the real calls and leaves them so.
#pragma once

#include "linux/posix_calls.h"

#include <gtest/gtest.h>

#include <cerrno>

class PosixLayer : public ::testing::Test {
protected:
    void SetUp() override { posix_calls = posix_real_calls; }
    void TearDown() override { posix_calls = posix_real_calls; }
};

// How many calls of a faulty entry are still to fail, and with which errno: the fault
// functions below are plain function pointers, so their script lives here.
struct FaultScript {
    int failures_left = 0;
    int error = 0;
    int calls = 0;  // every call the entry saw
};

// True (errno set) when this call is one of the scripted failures.
inline bool scripted_failure(FaultScript& script) {
    ++script.calls;
    if (script.failures_left == 0) return false;
    if (script.failures_left > 0) --script.failures_left;  // negative: fails for ever
    errno = script.error;
    return true;
}
