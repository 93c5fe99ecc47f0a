// The config file on POSIX, with the same whole-image and safe-replace rules as the
// program's: the native tests read and write real files.
#include "fakes/config_file_posix.h"

#include "settings/config_file.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

ConfigFileFaults config_file_faults;

ConfigRead config_file_read(const char* path, void* out, std::size_t size, std::size_t* got) {
    *got = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return ConfigRead::cannot_open;
    const std::size_t read = std::fread(out, 1, size, file);
    const bool failed = std::ferror(file) != 0 || config_file_faults.read_fails;
    std::fclose(file);
    if (failed) return ConfigRead::read_failed;
    *got = read;
    return ConfigRead::ok;
}

bool config_file_replace(const char* path, const void* data, std::size_t size) {
    // Tests run as root, who may write anything: the write bits stand for the
    // read-only attribute, as they do under Wine.
    struct stat info;
    if (stat(path, &info) == 0 && (info.st_mode & 0222) == 0) return false;

    const std::string temporary = std::string(path) + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const std::size_t wanted = config_file_faults.write_fails ? size / 2 : size;
    const bool complete = std::fwrite(data, 1, wanted, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!complete || !closed || std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
