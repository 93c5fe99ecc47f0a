// lonvar-remote's transmit log on the real file system, with faults put into the calls
// table: the header once, a line per transmission appended at once, the mode the service's
// group reads, and a log that fails said once without stopping anything.
#include "posix/posix_fixture.h"

#include "linux/tx_log_file.h"
#include "linux/monotonic.h"
#include "station/tx_log.h"
#include "test_folder.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

FaultScript fault;

ssize_t failing_write(int fd, const void* bytes, std::size_t size) {
    return scripted_failure(fault) ? -1 : posix_real_calls.write(fd, bytes, size);
}
// At most three bytes a call: the line still arrives whole.
ssize_t short_write(int fd, const void* bytes, std::size_t size) {
    return posix_real_calls.write(fd, bytes, size < 3 ? size : 3);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TxEntry entry(TxCause cause, std::uint64_t lasted_ms, TxEnd why) {
    TxEntry e;
    e.cause = cause;
    e.end_ms = monotonic_ms();
    e.start_ms = e.end_ms - lasted_ms;
    std::snprintf(e.address, sizeof e.address, "10.0.0.2");
    e.ended_by = why;
    return e;
}

class TxLogFile : public PosixLayer {
protected:
    TestFolder folder;
    std::string path = folder.file("lonvar-tx.csv");
    void SetUp() override {
        PosixLayer::SetUp();
        fault = {};
        tx_log_use(path);
    }
    void TearDown() override {
        tx_log_use("");
        PosixLayer::TearDown();
    }
};

TEST_F(TxLogFile, ANewFileGetsTheHeaderThenOneLinePerTransmissionWithMode0640) {
    const mode_t before = umask(077);  // a service's strict umask: the group reads all the same
    tx_log_append(entry(TxCause::tune, 2500, TxEnd::operator_ended));
    umask(before);
    tx_log_append(entry(TxCause::paddle, 40, TxEnd::timeout));
    const std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "start,end,seconds,cause,operator,address,ended_by");
    EXPECT_NE(lines[1].find(",2.500,tune,-,10.0.0.2,operator"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(",0.040,paddle,-,10.0.0.2,timeout"), std::string::npos) << lines[2];
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// An existing log is appended to, its mode as its owner left it; an emptied one (rotated
// by truncation) gets its header again.
TEST_F(TxLogFile, AnExistingFileIsAppendedToAsItsOwnerLeftIt) {
    { std::ofstream(path) << "start,end,seconds,cause,operator,address,ended_by\nold line\n"; }
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    tx_log_append(entry(TxCause::text, 1000, TxEnd::close));
    std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "old line");
    EXPECT_NE(lines[2].find(",1.000,text,"), std::string::npos);
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    { std::ofstream truncate(path, std::ios::trunc); }
    tx_log_append(entry(TxCause::key, 3000, TxEnd::signal));
    lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "start,end,seconds,cause,operator,address,ended_by");
}

TEST_F(TxLogFile, ShortWritesLoseNothing) {
    posix_calls.write = short_write;
    tx_log_append(entry(TxCause::ptt, 1234, TxEnd::link_lost));
    const std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(",1.234,ptt,-,10.0.0.2,link-lost"), std::string::npos) << lines[1];
}

// A log that cannot be written is said once, until it works again; nothing else happens.
TEST_F(TxLogFile, AFailingLogIsSaidOnceAndLaterLinesStillCome) {
    posix_calls.write = failing_write;
    fault.failures_left = 3;
    fault.error = ENOSPC;
    testing::internal::CaptureStdout();
    tx_log_append(entry(TxCause::tune, 100, TxEnd::operator_ended));
    tx_log_append(entry(TxCause::tune, 100, TxEnd::operator_ended));
    tx_log_append(entry(TxCause::tune, 100, TxEnd::operator_ended));
    tx_log_append(entry(TxCause::paddle, 200, TxEnd::operator_ended));  // the disk has room again
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines_of(said).size(), 1u) << said;
    EXPECT_NE(said.find("remote: transmit log " + path + ": No space left on device: transmissions are not logged"),
              std::string::npos)
        << said;
    const std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(",0.200,paddle,"), std::string::npos);
}

TEST_F(TxLogFile, NoPathNoFile) {
    tx_log_use("");
    tx_log_append(entry(TxCause::tune, 100, TxEnd::operator_ended));
    struct stat info{};
    EXPECT_NE(stat(path.c_str(), &info), 0);
}

}  // namespace
