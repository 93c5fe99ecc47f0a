// The Windows layers, real, under Wine or Windows, with faults put into the calls table.
// Every test starts from the real calls and the station as the program starts, and
// leaves them so. The window seam is the program's own, on a small window of this test
// program (win32_main.cpp).
#pragma once

#include "station/view.h"
#include "windows/win32_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// How many calls of a faulty entry are still to fail, and with which system error: the
// fault functions are plain function pointers, so their script lives here.
struct FaultScript {
    int failures_left = 0;  // negative: fails for ever
    DWORD error = 0;
    int calls = 0;  // every call the entry saw
};

// True (the thread's last error set, as the failing call would) when this call is one of
// the scripted failures. Winsock's last error is the thread's, so sockets fail alike.
inline bool scripted_failure(FaultScript& script) {
    ++script.calls;
    if (script.failures_left == 0) return false;
    if (script.failures_left > 0) --script.failures_left;
    SetLastError(script.error);
    return true;
}

// Wait until `done` holds, at most `seconds`, while this (the window) thread answers what
// the station's other threads send the window. False when the deadline passed first.
bool pump_until(const std::function<bool()>& done, int seconds = 20);

// What the window shows for `what`, as a person would read it.
std::string shown_text(Shown what);

// The station as at program start, the window's texts empty, the real calls in the table.
void win32_test_reset();

class Win32Layer : public ::testing::Test {
protected:
    void SetUp() override { win32_test_reset(); }
    void TearDown() override { win32_test_reset(); }
};
