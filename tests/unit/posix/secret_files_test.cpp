// Files that hold keys: the mode check (modes and owners set through the calls table),
// and the operators file read and watched on disk.
#include "linux/remote_operators.h"
#include "linux/secret_file_mode.h"
#include "posix_fixture.h"
#include "test_folder.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stat answers for the file under test.
mode_t stat_mode = 0;
uid_t stat_owner = 0;
// Any nonzero value makes scripted_stat fail with it as errno, and the mode and owner are then not
// looked at.
int stat_error = 0;

// Takes the place of stat through posix_calls. The path is ignored, so a test can name a file "F"
// that does not exist, and can give it owners that a real chown would need root for.
int scripted_stat(const char*, struct stat* info) {
    if (stat_error != 0) {
        errno = stat_error;
        return -1;
    }
    *info = {};
    info->st_mode = stat_mode;
    info->st_uid = stat_owner;
    return 0;
}

class SecretFiles : public PosixLayer {};

// The stream is a temporary, closed at the end of its statement, so the text is on disk before the
// mode is set. The explicit chmod makes the mode exact whatever the umask, and also resets the
// mode of a file that was there already.
void write_text(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

// Two different fillers, so that two operators in one file do not share a key.
const std::string key_a(64, 'a');
const std::string key_b(64, 'b');

}  // namespace

// Each row puts a mode and an owner into the scripted stat and asks the check about "F". The two
// failing stats come after the loop because they need stat_error set, which the loop needs at 0.
TEST_F(SecretFiles, OnlyItsOwnerMayChangeItAndOthersMayNotReadIt) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        const char* refusal;  // nullptr: accepted
    };
    const uid_t me = geteuid();
    // Neither the caller nor root, since a file owned by root is accepted: 1234 when the test runs
    // as root, otherwise the next uid, such as 1001 for 1000.
    const uid_t someone = me == 0 ? 1234 : me + 1;
    // The bits of others and of the group's write decide: 0640 passes, 0604 has 04 (others read),
    // 0660 has 020 (the group writes), and 0666 has both, so both reasons stand in one message.
    // The folder's 0700 gives others nothing, so its type alone refuses it.
    const std::vector<Case> cases = {
        {"600", S_IFREG | 0600, me, nullptr},
        {"400", S_IFREG | 0400, me, nullptr},
        {"640, the service's group reads", S_IFREG | 0640, me, nullptr},
        {"root's 600", S_IFREG | 0600, 0, nullptr},
        {"644: others read", S_IFREG | 0644, me, "mode 0644 lets others read it; run: chmod 600 F"},
        {"604", S_IFREG | 0604, me, "mode 0604 lets others read it; run: chmod 600 F"},
        {"660: the group changes it", S_IFREG | 0660, me, "mode 0660 lets others than its owner change it; run: chmod 600 F"},
        {"602", S_IFREG | 0602, me, "mode 0602 lets others than its owner change it"},
        {"666", S_IFREG | 0666, me, "mode 0666 lets others read it and others than its owner change it"},
        {"another user's", S_IFREG | 0600, someone, "owned by another user"},
        {"a folder", S_IFDIR | 0700, me, "not a regular file"},
    };
    posix_calls.stat = scripted_stat;
    stat_error = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stat_mode = c.mode;
        stat_owner = c.owner;
        // Starts as true, so the check has to clear it itself for a file that is there.
        bool missing = true;
        std::string error;
        const bool ok = secret_file_mode_ok("link key file", "F", &missing, &error);
        EXPECT_FALSE(missing);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok);
        // Searching backwards from position 0 matches only at the start, so this tests the prefix.
        EXPECT_EQ(error.rfind("link key file F: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        if (std::string(c.refusal).find("mode") == 0)
            EXPECT_NE(error.find("(or chmod 640 F for a file the service's group reads)"), std::string::npos);
    }
    // Not there is the caller's to say; a stat that fails otherwise is an error.
    stat_error = ENOENT;
    // Starts as false here, so that ENOENT has to set it. The call still returns true: a missing
    // file is not a refusal.
    bool missing = false;
    std::string error;
    EXPECT_TRUE(secret_file_mode_ok("link key file", "F", &missing, &error));
    EXPECT_TRUE(missing);
    stat_error = EACCES;
    EXPECT_FALSE(secret_file_mode_ok("link key file", "F", &missing, &error));
    EXPECT_EQ(error, "link key file F: Permission denied");
}

// Real files and the real stat this time. First the key file is wrong and then the operators file,
// so each refusal has one possible source.
TEST_F(SecretFiles, TheOperatorsFileAndItsKeyFilesPassTheModeCheck) {
    TestFolder folder;
    const std::string ops = folder.file("operators");
    write_text(folder.file("guest.key"), key_b + "\n", 0644);
    write_text(ops, "boss " + key_a + "\nguest guest.key listen\n");
    OperatorsWatch watch;
    watch.path = ops;
    OperatorList list;
    std::string error;
    EXPECT_FALSE(remote_operators_read(watch, &list, &error));
    // The key file is named relative to the operators file's folder, and the error gives its full
    // path after the number of the line that names it.
    EXPECT_NE(error.find(ops + ":2: key file " + folder.file("guest.key") + ": mode 0644 lets others read it; run: chmod 600"),
              std::string::npos)
        << error;
    chmod(folder.file("guest.key").c_str(), 0640);
    ASSERT_TRUE(remote_operators_read(watch, &list, &error)) << error;
    ASSERT_EQ(list.entries.size(), 2u);
    // Entries keep the order of the file, so the second is guest, whose "listen" takes away
    // keying.
    EXPECT_FALSE(list.entries[1].may_key);
    chmod(ops.c_str(), 0664);
    EXPECT_FALSE(remote_operators_read(watch, &list, &error));
    EXPECT_EQ(error.rfind("operators file " + ops + ": mode 0664", 0), 0u) << error;
}

// The first read gives the watch its starting point, so a look right after it finds nothing new.
// The steps then run in order on one file, each starting from what the one before left.
TEST_F(SecretFiles, TheWatchTakesAGoodChangeAndKeepsTheListInForceThroughABadOne) {
    TestFolder folder;
    const std::string ops = folder.file("operators");
    write_text(ops, "boss " + key_a + "\n");
    OperatorsWatch watch;
    watch.path = ops;
    OperatorList list;
    std::string error;
    ASSERT_TRUE(remote_operators_read(watch, &list, &error)) << error;
    EXPECT_EQ(remote_operators_look(watch, &list, &error), OperatorsLook::same);

    struct Step {
        const char* name;
        std::function<void()> change;
        OperatorsLook look;
        const char* error;        // what an unusable look says
        // Compared only after a changed look, so the 0 of the other rows is a filler; in the last
        // row it is a real count.
        std::size_t operators;    // a changed look's list
    };
    // A file of no bytes is unusable, but one with just a comment is a valid list of nobody. An
    // unusable state is reported at the first look and is "same" at the next, until the file
    // changes again.
    const std::vector<Step> steps = {
        {"an operator added", [&] { write_text(ops, "boss " + key_a + "\nguest " + key_b + " listen\n"); },
         OperatorsLook::changed, "", 2},
        {"nothing changed", [] {}, OperatorsLook::same, "", 0},
        {"a bad line", [&] { write_text(ops, "boss " + key_a + "\nguest\n"); }, OperatorsLook::unusable,
         ":2: not NAME KEY", 0},
        {"emptied, as by a save under way", [&] { write_text(ops, ""); }, OperatorsLook::unusable, ": empty", 0},
        {"the bad file not changed again", [] {}, OperatorsLook::same, "", 0},
        {"a removed operator", [&] { write_text(ops, "guest " + key_b + "\n"); }, OperatorsLook::changed, "", 1},
        {"made readable by others", [&] { chmod(ops.c_str(), 0644); }, OperatorsLook::unusable, ": mode 0644", 0},
        {"mended", [&] { chmod(ops.c_str(), 0600); }, OperatorsLook::changed, "", 1},
        {"gone", [&] { unlink(ops.c_str()); }, OperatorsLook::unusable, ": No such file", 0},
        {"still gone: said once", [] {}, OperatorsLook::same, "", 0},
        {"no operator: nobody links", [&] { write_text(ops, "# all shut out\n"); }, OperatorsLook::changed, "", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        OperatorList changed;
        // No step expects seven operators, so a list written by mistake shows up whatever its
        // length.
        changed.entries.resize(7);  // left as it is unless the look changed it
        // Otherwise a message from an earlier step could satisfy the search of a later one.
        error.clear();
        // Two changes within one clock tick of the file system have one time: the size, mode
        // or inode tells each step here apart.
        const OperatorsLook look = remote_operators_look(watch, &changed, &error);
        EXPECT_EQ(look, step.look) << error;
        if (look == OperatorsLook::unusable) EXPECT_NE(error.find(step.error), std::string::npos) << error;
        if (look == OperatorsLook::changed) EXPECT_EQ(changed.entries.size(), step.operators);
        if (look != OperatorsLook::changed) EXPECT_EQ(changed.entries.size(), 7u);
    }
}
