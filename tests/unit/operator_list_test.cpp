// The operators file: which lines make an operator, with which key and right, and which
// stop the start with the file and line named.
#include "peer/operator_list.h"

#include "peer/link_key.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Two digits make one byte, so these 64 digits give a key of 32 bytes, the shortest length a line
// may carry; key_b reaches the longest with 128 digits, and key_c lies between them with 96.
const std::string key_a(64, 'a');
const std::string key_b = std::string(64, '0') + std::string(64, 'B');  // 128 digits, upper case
const std::string key_c(96, 'c');

// Key files as the test has them: a path and the digits it holds, or why it cannot be used.
std::map<std::string, std::string> key_files;

// Stands in for the disk reader that operator_list_parse is handed. It fills `why` on failure, and
// the parser puts that text behind the line number and path. Length is not judged here: the 32
// digits of short.key parse well, and the parser itself refuses the key afterwards as too short.
bool read_test_key_file(const std::string& path, LinkKey* key, std::string* why) {
    const auto found = key_files.find(path);
    if (found == key_files.end()) {
        *why = "No such file or directory";
        return false;
    }
    if (!link_key_parse(found->second.data(), found->second.size(), key)) {
        *why = "it holds no link key";
        return false;
    }
    return true;
}

bool parse(const std::string& text, OperatorList* list, std::string* error) {
    // "ops.txt" is what error messages begin with, and "/etc/lonvar/" is put before a relative key
    // file name: guest.key is asked for as /etc/lonvar/guest.key, while /keys/abs.key is asked for
    // as it stands.
    return operator_list_parse(text, "ops.txt", "/etc/lonvar/", read_test_key_file, list, error);
}

}  // namespace

TEST(OperatorList, GoodLinesGiveTheirOperators) {
    // The map outlives a test, so each test that uses key files assigns it whole instead of adding
    // to it. The line end after guest.key's digits checks that a file saved by an editor still
    // parses.
    key_files = {{"/etc/lonvar/guest.key", std::string(64, 'd') + "\n"}, {"/keys/abs.key", key_c}};
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, bool>> operators;  // name, may key
    };
    const std::vector<Case> cases = {
        {"nothing at all", "", {}},
        {"comments and blank lines only", "# nobody yet\n\n   \n\t# indented comment\n", {}},
        {"a key, the right left out", "DL1ABC " + key_a + "\n", {{"DL1ABC", true}}},
        {"both rights, 128 digits, upper case", "DL1ABC " + key_a + " key\nguest/P " + key_b + " listen\n",
         {{"DL1ABC", true}, {"guest/P", false}}},
        {"tabs, CR line ends, no final line end", "a.b_c-d\t" + key_a + "\tlisten\r\nz " + key_b,
         {{"a.b_c-d", false}, {"z", true}}},
        {"key files: beside the file and absolute", "guest guest.key listen\nboss /keys/abs.key\n",
         {{"guest", false}, {"boss", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OperatorList list;
        std::string error;
        ASSERT_TRUE(parse(c.text, &list, &error)) << error;
        ASSERT_EQ(list.entries.size(), c.operators.size());
        for (std::size_t i = 0; i < c.operators.size(); ++i) {
            EXPECT_EQ(list.entries[i].name, c.operators[i].first);
            EXPECT_EQ(list.entries[i].may_key, c.operators[i].second);
            // Holds for inline keys and key files alike: 64 digits are the least, which is 32
            // bytes.
            EXPECT_GE(list.entries[i].key.size, 32u);
        }
    }
    // The digits are the key's bytes.
    OperatorList list;
    std::string error;
    ASSERT_TRUE(parse("x " + key_b + "\n", &list, &error));
    // 128 digits become 64 bytes: the leading 64 zeros fill bytes 0 to 31 and the 64 B's fill
    // bytes 32 to 63. Checking both ends shows that the digit order is kept and that upper case is
    // read as hex.
    EXPECT_EQ(list.entries[0].key.size, 64u);
    EXPECT_EQ(list.entries[0].key.bytes[0], 0x00);
    EXPECT_EQ(list.entries[0].key.bytes[63], 0xBB);
}

TEST(OperatorList, ALineThatCannotBeUsedNamesTheFileAndLineAndKeepsTheListAsItWas) {
    key_files = {{"/etc/lonvar/short.key", std::string(32, 'e')}, {"/etc/lonvar/junk.key", "not a key"}};
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // what the message holds after "ops.txt:"
    };
    const std::vector<Case> cases = {
        {"a name alone", "# one\nDL1ABC\n", "2: not NAME KEY [key|listen]"},
        {"too many words", "a " + key_a + " key extra\n", "1: not NAME KEY"},
        {"an unknown right", "a " + key_a + " transmit\n", "1: the right 'transmit' is neither key nor listen"},
        {"a name of - alone", "- " + key_a + "\n", "1: the name '-' is not"},
        {"a name with a comma", "a,b " + key_a + "\n", "1: the name 'a,b' is not"},
        {"a name too long", std::string(33, 'n') + " " + key_a + "\n", "1: the name"},
        {"a key too short", "a " + std::string(62, 'a') + "\n", "1: the key is not 64 to 128"},
        {"a key too long", "a " + std::string(130, 'a') + "\n", "1: the key is not 64 to 128"},
        {"an odd number of digits", "a " + std::string(65, 'a') + "\n", "1: the key is not 64 to 128"},
        {"a key file that is not there", "\n\na missing.key\n", "3: key file /etc/lonvar/missing.key: No such"},
        {"a key file without a key", "a junk.key\n", "1: key file /etc/lonvar/junk.key: it holds no link key"},
        {"a key file of a short key", "a short.key\n", "1: key file /etc/lonvar/short.key: its key is shorter"},
        {"one name twice", "a " + key_a + "\na " + key_b + "\n", "2: the name a is given on line 1 too"},
        {"one key twice", "a " + key_a + "\nb " + key_a + " listen\n", "2: the key is a's too (line 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OperatorList list;
        std::string error;
        // Fills the list first, so that a failing parse has something to destroy. The entry must
        // survive even where the first line was good and the second refused, as in the duplicate
        // cases.
        ASSERT_TRUE(parse("kept " + key_c + "\n", &list, &error));
        EXPECT_FALSE(parse(c.text, &list, &error));
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test: the message may go on after the expected part, but nothing may stand before
        // "ops.txt:".
        EXPECT_EQ(error.rfind("ops.txt:" + c.error, 0), 0u) << error;
        ASSERT_EQ(list.entries.size(), 1u);
        EXPECT_EQ(list.entries[0].name, "kept");
    }
}

TEST(OperatorList, MoreOperatorsThanTheHandshakeTriesAreRefused) {
    std::string text;
    // The `<=` makes one operator more than link_ring_most: with a limit of 256 the loop writes
    // 257 lines, and the last one is the line refused.
    for (std::size_t i = 0; i <= link_ring_most; ++i) {
        char key[65];
        // Pads the number to 64 hex digits, with one more place in the buffer for the ending zero.
        // Each line thus has a key and a name of its own; a repeat would be refused as a duplicate
        // before the limit was reached.
        std::snprintf(key, sizeof key, "%064zx", i + 1);
        text += "op" + std::to_string(i) + " " + key + "\n";
    }
    OperatorList list;
    std::string error;
    EXPECT_FALSE(parse(text, &list, &error));
    EXPECT_EQ(error, "ops.txt:257: more than 256 operators");
}
