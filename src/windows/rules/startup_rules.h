// The Windows program's start-up rules that need no window: the version gate, the config
// path beside the exe, the About lines. Plain C++, so that the native tests check them.
#pragma once

#include <cstddef>

// The short name of a Windows version for the About box. Returns false (and leaves
// `out` empty) for a major version other than 5 or 6, which the program refuses.
bool os_name_for(unsigned major, unsigned minor, char (&out)[16]);

// The config file's path: the executable's path with the extension of its file name
// replaced by "cfg". Returns false when the result does not fit into `size` bytes.
bool config_path_from_exe(const char* exe_path, char* out, std::size_t size);

// The About box's version line, from the compiler's build time ("hh:mm:ss") and build
// date ("Mmm dd yyyy"): "Ver 1.5, Built 09:07:03, Mar  5 2026 ".
void about_version_line(const char* build_time, const char* build_date, char* out, std::size_t size);
