// The steps of the kept sequences in words, with the bytes that crossed the serial line:
// every sequence the fuzz target kept (tests/fuzz/seeds/station_sequence_fuzz/, in name
// order), then COUNT sequences drawn from SEED. A change to the code's shape alone must
// leave this output byte for byte as it was: diff it before and after.
//
//   sequence_step_logs [COUNT] [SEED]     (defaults: 3000 and the replay test's 20261216)
#include "sequence/sequence_random.h"
#include "sequence/sequence_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace station_sequence;
    const unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3000;
    const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20261216;

    const std::filesystem::path kept = std::filesystem::path(LONVAR_SOURCE_DIR) / "tests/fuzz/seeds/station_sequence_fuzz";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kept)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::printf("== kept %s\n%s", path.filename().string().c_str(), sequence_report(bytes).c_str());
    }
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    for (unsigned long i = 0; i < count; ++i) {
        const std::vector<std::uint8_t> bytes = sequence_random(random);
        std::printf("== seed %lu sequence %lu\n%s", seed, i, sequence_report(bytes).c_str());
    }
    return 0;
}
