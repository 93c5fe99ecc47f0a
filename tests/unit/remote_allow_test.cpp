// Which ControlPoint addresses a Server lets in (--allow).
#include "linux/rules/remote_allow.h"

#include "peer/dotted_address.h"

#include <gtest/gtest.h>

namespace {

// Fails the test with the text that did not parse but does not end it, as EXPECT only records;
// address starts at 0 so the value returned is still defined.
std::uint32_t wire(const char* dotted) {
    std::uint32_t address = 0;
    EXPECT_TRUE(dotted_address_parse(dotted, &address)) << dotted;
    return address;
}

// Keeps the order of the texts. A text that fails to parse is reported and its rule is still
// appended, so the list has one rule per text.
std::vector<AllowRule> rules(std::initializer_list<const char*> texts) {
    std::vector<AllowRule> made;
    for (const char* text : texts) {
        AllowRule rule{};
        EXPECT_TRUE(allow_rule_parse(text, &rule)) << text;
        made.push_back(rule);
    }
    return made;
}

TEST(RemoteAllow, TextsThatAreNoRule) {
    // No trimming and no loose number reading: a trailing space, an empty length and 008 are
    // refused, though 8 itself is a good length. 33 is the first length past the 32 bits of an
    // address.
    for (const char* text : {"", "localhost", "127.0.0", "127.0.0.1.", "256.0.0.1", "127.0.0.1/", "127.0.0.1/33",
                             "127.0.0.1/-1", "127.0.0.1/8x", "127.0.0.1/008", "127.0.0.1 ", "::1", "10.0.0.0/8/8"}) {
        AllowRule rule{};
        EXPECT_FALSE(allow_rule_parse(text, &rule)) << text;
    }
}

TEST(RemoteAllow, AddressesAndNetworks) {
    struct Case {
        const char* rule;
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.2", "127.0.0.2", true},
        {"127.0.0.2", "127.0.0.1", false},
        {"127.0.0.2/32", "127.0.0.3", false},
        {"192.168.1.0/24", "192.168.1.254", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"192.168.1.77/24", "192.168.1.3", true},  // host bits of the rule do not matter
        {"10.0.0.0/8", "10.255.3.4", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"172.16.0.0/12", "172.31.255.255", true},
        {"172.16.0.0/12", "172.32.0.0", false},
        {"0.0.0.0/0", "203.0.113.9", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allow_address(rules({c.rule}), wire(c.address)), c.allowed) << c.rule << " " << c.address;
}

TEST(RemoteAllow, AnyRuleOfSeveralLetsIn) {
    const auto list = rules({"127.0.0.2", "10.1.0.0/16"});
    EXPECT_TRUE(allow_address(list, wire("127.0.0.2")));
    EXPECT_TRUE(allow_address(list, wire("10.1.200.3")));
    EXPECT_FALSE(allow_address(list, wire("127.0.0.1")));
    EXPECT_FALSE(allow_address(list, wire("10.2.0.1")));
}

// An empty list means no filter, not nobody, so code that loses its rules on the way would open
// the Server to every address.
TEST(RemoteAllow, NoRulesLetEveryoneIn) {
    EXPECT_TRUE(allow_address({}, wire("127.0.0.1")));
    EXPECT_TRUE(allow_address({}, wire("198.51.100.7")));
}

}  // namespace
