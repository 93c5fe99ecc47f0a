// A fresh folder per test, removed afterwards, and small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TestFolder {
    std::filesystem::path path;
    TestFolder();
    ~TestFolder();
    std::string file(const char* name) const { return (path / name).string(); }
};

std::vector<std::uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
