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

// The name of the mutex that lets one program at a time run on the config file at
// `config_path`: "Local\\Lonvar-" and 16 hexadecimal digits of a hash of the path, which
// Windows compares without regard to case (C:\HAM\LONVAR.CFG is c:\ham\lonvar.cfg) and
// whose slashes may be either way round. A name, not the path itself: a mutex name may
// hold no backslash and is shorter than the longest path.
void single_instance_name(const char* config_path, char* out, std::size_t size);

// The About box's version line, from the compiler's build time ("hh:mm:ss") and build
// date ("Mmm dd yyyy"): "Ver 1.5, Built 09:07:03, Mar  5 2026 ".
void about_version_line(const char* build_time, const char* build_date, char* out, std::size_t size);
