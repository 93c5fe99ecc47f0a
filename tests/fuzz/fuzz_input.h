// A fuzz target's input read as the choices of a script: a byte at a time, zeros once it
// runs out, so every input is a whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::vector<std::uint8_t> take(std::size_t n) {
        std::vector<std::uint8_t> out;
        while (n-- > 0 && at < size) out.push_back(data[at++]);
        return out;
    }
};

// The oracle failed: stop here, so the fuzzer keeps the input.
[[noreturn]] inline void fuzz_broken() { __builtin_trap(); }
