// Standard output of lonvar-remote: one line per event, stamped with the local time,
// flushed at once (it is often a pipe or the journal).
#pragma once

#include <ctime>
#include <string>

// "YYYY-MM-DD HH:MM:SS.mmm " for a local time and its milliseconds.
std::string stamp_text(const std::tm& local, int milliseconds);

// Print "<stamp><prefix>: <text>" and flush. Safe from any thread; lines never mix.
void print_event(const char* prefix, const std::string& text);
