/*
 * Creates and removes a uniquely named temporary directory, and reads or writes whole files as raw
 * bytes.
 */
#include "test_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

TestFolder::TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lonvar-unit-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer.
    path = mkdtemp(pattern.data());
}

TestFolder::~TestFolder() {
    // With an error code, remove_all reports failure without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
