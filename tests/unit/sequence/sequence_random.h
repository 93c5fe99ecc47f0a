// Sequences drawn at random from a seed: a station shape, then events by weight, with
// the values that matter (0, 1, 2) more often than any byte. The replay test runs a few
// thousand of them from a fixed seed; the fuzz target starts from no such bias.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace station_sequence {

std::vector<std::uint8_t> sequence_random(std::mt19937& random);

}  // namespace station_sequence
