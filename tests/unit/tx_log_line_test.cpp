// The transmit log's lines: what a status page and a spreadsheet read, field by field.
#include "linux/rules/tx_log_line.h"

#include <gtest/gtest.h>

namespace {

// 2027-01-03T11:17:32.123Z
constexpr std::int64_t at = 1798975052123;

TEST(TxLogLine, EachTransmissionIsOneLineOfSevenFields) {
    struct Case {
        TxLogLine line;
        const char* text;
    };
    const Case cases[] = {
        {{at, at + 3500, "tune", "-", "192.0.2.7", "operator"},
         "2027-01-03T11:17:32.123Z,2027-01-03T11:17:35.623Z,3.500,tune,-,192.0.2.7,operator\n"},
        {{at, at, "text", "-", "local", "close"},
         "2027-01-03T11:17:32.123Z,2027-01-03T11:17:32.123Z,0.000,text,-,local,close\n"},
        // Across midnight and a year's end, a long one, milliseconds kept.
        {{1830297599999, 1830297600000 + 180001, "paddle", "anna", "10.0.0.2", "timeout"},
         "2027-12-31T23:59:59.999Z,2028-01-01T00:03:00.001Z,180.002,paddle,anna,10.0.0.2,timeout\n"},
        {{at, at + 42, "ptt", "-", "10.1.2.3", "link-lost"},
         "2027-01-03T11:17:32.123Z,2027-01-03T11:17:32.165Z,0.042,ptt,-,10.1.2.3,link-lost\n"},
        {{at, at + 1, "key", "-", "10.1.2.3", "signal"},
         "2027-01-03T11:17:32.123Z,2027-01-03T11:17:32.124Z,0.001,key,-,10.1.2.3,signal\n"},
        // A name a CSV reader would split stays one field; a line end never splits the line.
        {{at, at + 1000, "tune", "Smith, \"Bo\"\n", "local", "operator"},
         "2027-01-03T11:17:32.123Z,2027-01-03T11:17:33.123Z,1.000,tune,\"Smith, \"\"Bo\"\"\",local,operator\n"},
        // An end before its start (a clock that stepped) lasts nothing rather than less.
        {{at, at - 5, "tune", "-", "local", "close"},
         "2027-01-03T11:17:32.123Z,2027-01-03T11:17:32.118Z,0.000,tune,-,local,close\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(tx_log_line(c.line), c.text);
}

TEST(TxLogLine, TheHeaderNamesTheFields) {
    EXPECT_STREQ(tx_log_header(), "start,end,seconds,cause,operator,address,ended_by\n");
}

TEST(TxLogLine, UtcTimesBeforeTheEpochKeepTheirMilliseconds) {
    EXPECT_EQ(utc_iso_ms(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(utc_iso_ms(-1), "1969-12-31T23:59:59.999Z");
}

}  // namespace
