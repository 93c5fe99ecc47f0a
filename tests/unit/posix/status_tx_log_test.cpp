// The transmit log as the status page watches it: its last rows, read again only when
// the file changed, from the tail of a long file.
#include "linux/status_tx_log.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

std::string row(int n) {
    return "2027-01-03 10:00:00,2027-01-03 10:00:05," + std::to_string(n) + ".0,tune,-,127.0.0.1,done\n";
}

void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
}

TEST(StatusTxLogWatch, ReadsTheLastRowsAgainOnlyWhenTheFileChanged) {
    TestFolder folder;
    TxLogWatch watch;
    watch.path = folder.file("lonvar-tx.csv");
    EXPECT_FALSE(tx_log_watch_read(watch)) << "no file yet: nothing to list";
    EXPECT_TRUE(watch.rows.empty());

    append(watch.path, std::string(tx_log_header) + "\n" + row(1));
    ASSERT_TRUE(tx_log_watch_read(watch));
    ASSERT_EQ(watch.rows.size(), 1u);
    EXPECT_FALSE(tx_log_watch_read(watch)) << "unchanged: not read again";

    append(watch.path, row(2));
    ASSERT_TRUE(tx_log_watch_read(watch));
    ASSERT_EQ(watch.rows.size(), 2u);
    EXPECT_DOUBLE_EQ(watch.rows.back().seconds, 2.0);

    // A long log: only its tail is read, the row cut at the tail's start left out.
    std::string many;
    for (int n = 3; n <= 2000; ++n) many += row(n);
    append(watch.path, many);
    ASSERT_TRUE(tx_log_watch_read(watch));
    ASSERT_EQ(watch.rows.size(), status_tx_rows);
    EXPECT_DOUBLE_EQ(watch.rows.front().seconds, 1951.0);
    EXPECT_DOUBLE_EQ(watch.rows.back().seconds, 2000.0);

    std::filesystem::remove(watch.path);
    EXPECT_TRUE(tx_log_watch_read(watch)) << "a log that went away lists nothing";
    EXPECT_TRUE(watch.rows.empty());
}

}  // namespace
