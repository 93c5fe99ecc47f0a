// One lonvar-remote per config file and per keyer device: a second claim of either is
// refused with who holds it, and the claim ends with its holder.
#include "linux/remote_claims.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class RemoteClaims : public ::testing::Test {
protected:
    TestFolder folder;
    TestFolder lock_folder;
    std::string config = folder.file("lonvar.cfg");
    std::string device = "/dev/null";  // any device: the claim is named by its number
    std::string lock_path = lock_folder.path.string();

    // The devices' lock files in the test's own folder, not the system's.
    void SetUp() override { remote_claims_device_folder = lock_path.c_str(); }
    void TearDown() override {
        remote_claims_release();
        remote_claims_device_folder = "/run/lock";
    }

    // A claim made by another process, as a second lonvar-remote makes it: its message.
    std::string claim_elsewhere(const std::string& other_config, const std::string& other_device) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            std::string error, note;
            const bool claimed = remote_claim(other_config, other_device, &error, &note);
            const std::string said = claimed ? "claimed" : error;
            (void)!write(out[1], said.data(), said.size());
            _exit(0);
        }
        close(out[1]);
        std::string said;
        char buffer[256];
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
        close(out[0]);
        waitpid(pid, nullptr, 0);
        return said;
    }
};

TEST_F(RemoteClaims, ASecondClaimOfTheFileOrTheDeviceNamesTheHolder) {
    std::string error, note;
    ASSERT_TRUE(remote_claim(config, device, &error, &note)) << error;
    EXPECT_EQ(note, "");
    const std::string holder_named = std::string(" (pid ") + std::to_string(getpid()) + ")";

    const std::string same_file = claim_elsewhere(config, "/dev/zero");
    EXPECT_EQ(same_file.rfind("config file " + config + " is in use by ", 0), 0u) << same_file;
    EXPECT_NE(same_file.find(holder_named), std::string::npos) << same_file;

    const std::string same_device = claim_elsewhere(folder.file("other.cfg"), device);
    EXPECT_EQ(same_device.rfind("keyer device /dev/null is in use by ", 0), 0u) << same_device;
    EXPECT_NE(same_device.find(holder_named), std::string::npos) << same_device;

    EXPECT_EQ(claim_elsewhere(folder.file("other.cfg"), "/dev/zero"), "claimed") << "other file, other device";

    remote_claims_release();
    EXPECT_EQ(claim_elsewhere(config, device), "claimed") << "the claim ends with its holder";
}

TEST_F(RemoteClaims, AFolderWithoutRoomForTheLockIsNoClaimAndSaysSo) {
    std::string error, note;
    ASSERT_TRUE(remote_claim("/proc/lonvar.cfg", device, &error, &note)) << error;
    EXPECT_EQ(note.rfind("config file /proc/lonvar.cfg is not guarded against a second lonvar-remote: ", 0), 0u)
        << note;
    EXPECT_FALSE(remote_claim(config, folder.file("no-such-device"), &error, &note));
    EXPECT_EQ(error.rfind("keyer device " + folder.file("no-such-device") + ": ", 0), 0u) << error;
}

}  // namespace
