// The config file's POSIX layer under failing system calls: a save that cannot complete
// leaves the file that was there, and says so; interruptions and short transfers lose
// nothing.
#include "posix/posix_fixture.h"

#include "settings/config_file.h"
#include "settings/settings.h"
#include "test_folder.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

FaultScript fault;

int failing_rename(const char* from, const char* to) {
    return scripted_failure(fault) ? -1 : posix_real_calls.rename(from, to);
}
int failing_fsync(int fd) { return scripted_failure(fault) ? -1 : posix_real_calls.fsync(fd); }
int failing_close(int fd) {
    // The descriptor is released all the same, as close does when it reports an error.
    const int closed = posix_real_calls.close(fd);
    return scripted_failure(fault) ? -1 : closed;
}
int failing_open(const char* path, int flags, mode_t mode) {
    return scripted_failure(fault) ? -1 : posix_real_calls.open(path, flags, mode);
}
ssize_t failing_write(int fd, const void* bytes, std::size_t size) {
    return scripted_failure(fault) ? -1 : posix_real_calls.write(fd, bytes, size);
}
ssize_t failing_read(int fd, void* buffer, std::size_t size) {
    return scripted_failure(fault) ? -1 : posix_real_calls.read(fd, buffer, size);
}
// A disk that takes a few bytes at a time, or none at all.
ssize_t write_seven(int fd, const void* bytes, std::size_t size) {
    ++fault.calls;
    return posix_real_calls.write(fd, bytes, size < 7 ? size : 7);
}
ssize_t write_nothing(int, const void*, std::size_t) {
    ++fault.calls;
    return 0;
}
ssize_t read_five(int fd, void* buffer, std::size_t size) {
    ++fault.calls;
    return posix_real_calls.read(fd, buffer, size < 5 ? size : 5);
}

// Someone who can write the folder plants a link at the name the save is about to take,
// pointing at a file of the user's elsewhere.
std::string planted_victim;
int open_after_planting(const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) != 0 && fault.calls++ == 0) symlink(planted_victim.c_str(), path);
    return posix_real_calls.open(path, flags, mode);
}

class ConfigFilePosix : public PosixLayer {
protected:
    TestFolder folder;
    std::string path = folder.file("lonvar.cfg");
    Bytes before = Bytes(1832, 0x11);
    Bytes after = Bytes(1832, 0x22);

    void SetUp() override {
        PosixLayer::SetUp();
        fault = {};
        for (std::size_t i = 0; i < after.size(); ++i) after[i] = static_cast<std::uint8_t>(i * 7);
        write_bytes(path, before);
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Each way a save can fail on the way: the old file stays whole, the temporary goes, and
// the caller hears of it.
TEST_F(ConfigFilePosix, ASaveThatCannotCompleteLeavesTheOldFileAndSaysSo) {
    struct Case {
        const char* name;
        void (*install)();
        int error;
    };
    const Case cases[] = {
        {"rename refused", [] { posix_calls.rename = failing_rename; }, EXDEV},
        {"rename on a full disk", [] { posix_calls.rename = failing_rename; }, ENOSPC},
        {"fsync fails", [] { posix_calls.fsync = failing_fsync; }, EIO},
        {"close reports a late write error", [] { posix_calls.close = failing_close; }, EIO},
        {"the temporary cannot be made", [] { posix_calls.open = failing_open; }, EACCES},
        {"the disk is full", [] { posix_calls.write = failing_write; }, ENOSPC},
        {"the device has gone", [] { posix_calls.write = failing_write; }, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posix_calls = posix_real_calls;
        fault = {1, c.error, 0};
        c.install();
        EXPECT_FALSE(config_file_replace(path.c_str(), after.data(), after.size()));
        EXPECT_GT(fault.calls, 0) << "the fault was never reached";
        posix_calls = posix_real_calls;
        EXPECT_EQ(read_bytes(path), before);
        EXPECT_EQ(files(), std::vector<std::string>{"lonvar.cfg"}) << "no temporary left behind";
    }
}

// A link at the temporary's name, planted just before the save opens it, or at the name
// an older build used: the write never goes through it, and the save still completes.
TEST_F(ConfigFilePosix, APlantedLinkAtATemporaryNameDoesNotRedirectTheSave) {
    TestFolder elsewhere;
    planted_victim = elsewhere.file("victim");
    const Bytes victim(10, 0x55);
    write_bytes(planted_victim, victim);
    ASSERT_EQ(symlink(planted_victim.c_str(), (path + ".new").c_str()), 0);
    posix_calls.open = open_after_planting;
    EXPECT_TRUE(config_file_replace(path.c_str(), after.data(), after.size()));
    EXPECT_EQ(fault.calls, 2) << "the planted name was passed over for a fresh one";
    EXPECT_EQ(read_bytes(planted_victim), victim);
    EXPECT_EQ(read_bytes(path), after);
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the config file is a file of its own, not the link";
}

// The rename is synced too: the folder is opened and synced after it, and a folder
// that cannot be synced is a failed save (the new name may not survive a power cut).
TEST_F(ConfigFilePosix, TheFolderIsSyncedAfterTheRename) {
    static std::vector<std::string> events;
    events.clear();
    posix_calls.rename = [](const char* from, const char* to) {
        events.push_back("rename");
        return posix_real_calls.rename(from, to);
    };
    posix_calls.fsync = [](int fd) {
        struct stat info;
        posix_real_calls.fstat(fd, &info);
        events.push_back(S_ISDIR(info.st_mode) ? "fsync folder" : "fsync file");
        return posix_real_calls.fsync(fd);
    };
    EXPECT_TRUE(config_file_replace(path.c_str(), after.data(), after.size()));
    EXPECT_EQ(events, (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));

    posix_calls.fsync = [](int fd) {
        struct stat info;
        posix_real_calls.fstat(fd, &info);
        if (!S_ISDIR(info.st_mode)) return posix_real_calls.fsync(fd);
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(config_file_replace(path.c_str(), before.data(), before.size()));
    EXPECT_EQ(files(), std::vector<std::string>{"lonvar.cfg"});
}

TEST_F(ConfigFilePosix, AFailedRenameOfTheSettingsSaveShowsTheBoxAndKeepsTheFile) {
    std::snprintf(settings_state.config_path, sizeof settings_state.config_path, "%s", path.c_str());
    settings_defaults();
    fault = {1, EIO, 0};
    posix_calls.rename = failing_rename;
    EXPECT_EQ(settings_save(), 0);
    EXPECT_EQ(fault.calls, 1);
    EXPECT_EQ(read_bytes(path), before);

    posix_calls = posix_real_calls;
    EXPECT_EQ(settings_save(), 1) << "the next save goes through";
    EXPECT_EQ(read_bytes(path).size(), sizeof settings);
    EXPECT_NE(read_bytes(path), before);
}

// Interruptions by a signal, and a disk that takes a few bytes a call: retried until all
// is written or read.
TEST_F(ConfigFilePosix, InterruptionsAndShortTransfersLoseNothing) {
    fault = {3, EINTR, 0};
    posix_calls.write = failing_write;
    EXPECT_TRUE(config_file_replace(path.c_str(), after.data(), after.size()));
    EXPECT_EQ(read_bytes(path), after);

    posix_calls.write = write_seven;
    fault = {};
    EXPECT_TRUE(config_file_replace(path.c_str(), before.data(), before.size()));
    EXPECT_GE(fault.calls, static_cast<int>(before.size() / 7));
    EXPECT_EQ(read_bytes(path), before);

    posix_calls = posix_real_calls;
    posix_calls.read = failing_read;
    fault = {2, EINTR, 0};
    Bytes got(before.size() + 10, 0);
    std::size_t count = 0;
    ConfigFileReason reason{};
    EXPECT_EQ(config_file_read(path.c_str(), got.data(), got.size(), &count, &reason), ConfigRead::ok);
    ASSERT_EQ(count, before.size());
    got.resize(count);
    EXPECT_EQ(got, before);

    posix_calls.read = read_five;
    got.assign(100, 0);
    EXPECT_EQ(config_file_read(path.c_str(), got.data(), got.size(), &count, &reason), ConfigRead::ok);
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(got, Bytes(before.begin(), before.begin() + 100));
    EXPECT_EQ(files(), std::vector<std::string>{"lonvar.cfg"});
}

TEST_F(ConfigFilePosix, ADiskThatTakesNothingEndsTheSaveInsteadOfSpinning) {
    posix_calls.write = write_nothing;
    EXPECT_FALSE(config_file_replace(path.c_str(), after.data(), after.size()));
    EXPECT_EQ(fault.calls, 1);
    posix_calls = posix_real_calls;
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(files(), std::vector<std::string>{"lonvar.cfg"});
}

TEST_F(ConfigFilePosix, AReadThatFailsSaysWhyInTheSystemsWords) {
    posix_calls.read = failing_read;
    fault = {1, EIO, 0};
    Bytes got(1832, 0);
    std::size_t count = 99;
    ConfigFileReason reason{};
    EXPECT_EQ(config_file_read(path.c_str(), got.data(), got.size(), &count, &reason), ConfigRead::read_failed);
    EXPECT_EQ(count, 0u);
    EXPECT_STREQ(reason.text, std::strerror(EIO));

    posix_calls.read = posix_real_calls.read;
    posix_calls.open = failing_open;
    fault = {1, ENOENT, 0};
    EXPECT_EQ(config_file_read(path.c_str(), got.data(), got.size(), &count, &reason), ConfigRead::missing);
    fault = {1, EBUSY, 0};
    EXPECT_EQ(config_file_read(path.c_str(), got.data(), got.size(), &count, &reason), ConfigRead::cannot_open);
    EXPECT_STREQ(reason.text, std::strerror(EBUSY));
}

// The copy of a foreign file: a rename that fails leaves an older copy as it was.
TEST_F(ConfigFilePosix, AKeptCopyWhoseRenameFailsLeavesTheOlderCopy) {
    const std::string copy = path + ".bad";
    const Bytes older(40, 0x77);
    write_bytes(copy, older);
    posix_calls.rename = failing_rename;
    fault = {1, ENOSPC, 0};
    ConfigFileReason reason{};
    EXPECT_FALSE(config_file_keep_copy(path.c_str(), copy.c_str(), &reason));
    EXPECT_STREQ(reason.text, std::strerror(ENOSPC));
    EXPECT_EQ(read_bytes(copy), older);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(files(), (std::vector<std::string>{"lonvar.cfg", "lonvar.cfg.bad"}));

    EXPECT_TRUE(config_file_keep_copy(path.c_str(), copy.c_str(), &reason));
    EXPECT_EQ(read_bytes(copy), before);
}

}  // namespace
