// Saves of one config file that overlap, as two processes make them (two lonvar-remote
// on one file, a restart while the old one still closes): whatever order their calls
// interleave in, the file ends holding a whole image of a save that was reported done.
//
// LONVAR_RACE_ROUNDS sets the number of rounds (the default keeps the test short; 20000
// gives the figure of a long run).
#include "posix/posix_fixture.h"

#include "settings/config_file.h"
#include "test_folder.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes image_of(std::uint8_t fill) { return Bytes(1832, fill); }

int rounds() {
    const char* text = std::getenv("LONVAR_RACE_ROUNDS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 400;
}

// A child that waits for the start signal, saves its image and tells by its exit code
// whether the save was reported done.
pid_t start_saver(const std::string& path, const Bytes& image, int start_fd) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    char go = 0;
    const bool started = read(start_fd, &go, 1) == 1;
    const bool saved = started && config_file_replace(path.c_str(), image.data(), image.size());
    _exit(saved ? 0 : 1);
}

bool reported_done(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ConfigFileRace, TwoOverlappingSavesLeaveASaveThatWasReportedDone) {
    TestFolder folder;
    const std::string path = folder.file("lonvar.cfg");
    const Bytes first = image_of(0xA1);
    const Bytes second = image_of(0xB2);
    const int total = rounds();
    int lost = 0, both_done = 0;
    for (int round = 0; round < total; ++round) {
        write_bytes(path, image_of(0x00));
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        const pid_t a = start_saver(path, first, start[0]);
        const pid_t b = start_saver(path, second, start[0]);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        ASSERT_EQ(write(start[1], "ab", 2), 2);  // both go at once
        close(start[0]);
        close(start[1]);
        const bool a_done = reported_done(a);
        const bool b_done = reported_done(b);
        both_done += a_done && b_done;
        const Bytes held = read_bytes(path);
        const bool held_done = (a_done && held == first) || (b_done && held == second);
        if (!held_done) ++lost;
    }
    std::printf("%d rounds: the file held a save not reported done in %d; both saves done in %d\n", total, lost,
                both_done);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(both_done, total) << "each save has a temporary of its own: neither has to fail";
}

}  // namespace
