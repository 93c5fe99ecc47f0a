// The Windows program's translation of Winsock's numbers into the link's words: the
// errors it tells apart, the event word of a socket notification, and the event bits it
// registers.
#include "windows/rules/winsock_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(WinsockRules, ErrorCodesInTheLinksWordsKeepTheirNumberForTheLog) {
    const struct {
        int code;
        NetError kind;
        const char* quoted;
    } cases[] = {
        {0, net_ok, "0"},
        {10035, net_error_would_block, "10035"},     // WSAEWOULDBLOCK
        {11001, net_error_host_not_found, "11001"},  // WSAHOST_NOT_FOUND
        {11004, net_error_no_data, "11004"},         // WSANO_DATA
        {11002, net_error_other, "11002"},           // WSATRY_AGAIN
        {10061, net_error_other, "10061"},           // WSAECONNREFUSED
        {10024, net_error_other, "10024"},           // WSAEMFILE
        {-1, net_error_other, "-1"},                 // a call's own failing result
    };
    for (const auto& c : cases) {
        const NetFailure failure = winsock_failure(c.code);
        EXPECT_EQ(failure.error, c.kind) << c.code;
        EXPECT_STREQ(failure.code, c.quoted) << c.code;
    }
}

// The message's lParam: FD_* event in the low word, the error in the high word.
TEST(WinsockRules, ANotificationsEventWordIsUnpacked) {
    const struct {
        std::uint32_t word;
        bool known;
        NetEvent event;
        NetError error;
    } cases[] = {
        {0x0001, true, net_event_read, net_ok},
        {0x0008, true, net_event_accept, net_ok},
        {0x0010, true, net_event_connect, net_ok},
        {0x0020, true, net_event_close, net_ok},
        {0x0010 | (10061u << 16), true, net_event_connect, net_error_other},
        {0x0010 | (10060u << 16), true, net_event_connect, net_error_other},
        {0x0020 | (10053u << 16), true, net_event_close, net_error_other},
        {0x0002, false, net_event_read, net_ok},  // FD_WRITE: never asked for
        {0x0004, false, net_event_read, net_ok},  // FD_OOB
        {0x0000, false, net_event_read, net_ok},
    };
    for (const auto& c : cases) {
        const WinsockNotice notice = winsock_notice(c.word);
        EXPECT_EQ(notice.known, c.known) << std::hex << c.word;
        if (c.known) EXPECT_EQ(notice.event, c.event) << std::hex << c.word;
        EXPECT_EQ(notice.error, c.error) << std::hex << c.word;
    }
}

TEST(WinsockRules, RegisteredEventsBecomeWinsocksBitsAndComeBackAsThemselves) {
    EXPECT_EQ(winsock_event_mask(net_event_read | net_event_accept | net_event_close), 0x29);
    EXPECT_EQ(winsock_event_mask(net_event_read | net_event_connect | net_event_close), 0x31);
    EXPECT_EQ(winsock_event_mask(0), 0);
    for (const NetEvent event : {net_event_read, net_event_accept, net_event_connect, net_event_close}) {
        const WinsockNotice notice = winsock_notice(static_cast<std::uint32_t>(winsock_event_mask(event)));
        EXPECT_TRUE(notice.known) << int(event);
        EXPECT_EQ(notice.event, event);
    }
}

}  // namespace
