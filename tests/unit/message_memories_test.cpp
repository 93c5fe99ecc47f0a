// The message buttons' click rules and the editor's station side: which text it edits,
// what its buttons insert, and what Save stores and writes.
#include "console_fixture.h"
#include "station/message_memories.h"

namespace {

class MessageMemories : public ConsoleFixture {};

TEST_F(MessageMemories, ClickRules) {
    // Each row sets the link, the role and the playing value before one click on message 5.
    struct Case {
        const char* station;
        std::uint32_t connected;
        std::uint32_t role;
        int playing;
        bool starts;
    };
    // The low three bits of the playing value hold the message number, so 9 stands for message 1
    // (9 & 7 = 1) and blocks the click. With a peer connected, only the ControlPoint may start a
    // message; without one, the RemoteSide may too.
    const Case cases[] = {
        {"idle, not connected", 0, net_role_converse, 0, true},
        {"a message plays", 0, net_role_converse, 9, false},
        {"connected ControlPoint", 1, net_role_control_point, 0, true},
        {"connected Converse", 1, net_role_converse, 0, false},
        {"connected RemoteSide", 1, net_role_remote_side, 0, false},
        {"not connected RemoteSide", 0, net_role_remote_side, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station);
        // The thread and focus counts are compared as totals, so both fakes start from zero in
        // every row.
        fake_sender_threads.reset();
        fake_window.reset();
        connect_as(c.role);
        // Written after connect_as, so that the row's own value holds, including the rows that are
        // not connected.
        station.peer_connected = c.connected;
        message_state.playing = c.playing;
        message_click(5);
        EXPECT_EQ(fake_sender_threads.started.size(), c.starts ? 1u : 0u);
        if (c.starts) EXPECT_EQ(message_state.playing & 7, 5);
        EXPECT_EQ(fake_window.focus_requests, 1);  // the focus returns in every case
    }
}

TEST_F(MessageMemories, EditorWorksOnTheMessageOfItsButton) {
    char label[24];
    station.editor_message_number = 6;
    editor_init(label, sizeof label);
    EXPECT_STREQ(label, "Message 6");
    // Message numbers count from 1 and the array from 0, so message 6 is at index 5.
    EXPECT_EQ(station.editor_text, settings.messages[5]);

    station.editor_message_number = 9;  // outside 1 to 6: the previous choice stays
    editor_init(label, sizeof label);
    EXPECT_EQ(station.editor_text, settings.messages[5]);
}

TEST_F(MessageMemories, ButtonsInsertTheirTokens) {
    struct Case {
        EditorInsert button;
        const char* argument;
        const char* inserted;
    };
    // Numbers are padded to two digits: "5" gives 05, and an empty or non-numeric argument gives
    // 00. A longer one such as "123" is neither cut nor refused. Tokens without a number ignore
    // the argument, as the "7" given to clear_ptt shows.
    const Case cases[] = {
        {EditorInsert::set_ptt, "", "[P]"},       {EditorInsert::clear_ptt, "7", "[N]"},
        {EditorInsert::merge, "", "[M]"},         {EditorInsert::cancel_wpm, "", "[X]"},
        {EditorInsert::set_wpm, "5", "[S05]"},    {EditorInsert::set_wpm, "", "[S00]"},
        {EditorInsert::set_wpm, "123", "[S123]"}, {EditorInsert::set_wpm, "x1", "[S00]"},
        {EditorInsert::set_key, "1", "[K01]"},    {EditorInsert::set_wait, "42", "[W42]"},
    };
    for (const Case& c : cases) {
        // The buffer starts with other text, so an insertion that wrote nothing would be noticed.
        char out[24] = "junk";
        editor_insertion(c.button, c.argument, out, sizeof out);
        EXPECT_STREQ(out, c.inserted) << static_cast<int>(c.button) << " " << c.argument;
    }
}

TEST_F(MessageMemories, SaveStoresAtMost255CharactersAndWritesTheFile) {
    char label[24];
    std::memset(settings.messages[2], 'Z', settings_text_size - 1);
    station.editor_message_number = 3;
    // The editor must be opened first: this call chooses the field that every editor_save below
    // writes to.
    editor_init(label, sizeof label);

    // A field has 256 bytes and the last is kept for the terminating zero, so 255 of the 300
    // characters remain.
    const std::string long_text(300, 'Q');
    editor_save(long_text.c_str());
    EXPECT_EQ(settings_text(settings.messages[2]), std::string(255, 'Q'));

    // A token the cut would split is left out whole; one that ends inside the field stays.
    const struct {
        // With 252 letters, [K99] would fill positions 252 to 256, but the last usable one is 254,
        // so the whole token goes. After 250 letters it ends exactly at 254 and stays, and only
        // the E behind it is cut. The last text is 255 characters long and is not cut at all, so
        // its open [K9 is left as typed.
        std::string text, kept;
    } cuts[] = {
        {std::string(252, 'E') + "[K99]", std::string(252, 'E')},
        {std::string(254, 'E') + "[P]", std::string(254, 'E')},
        {std::string(251, 'E') + "[K99]", std::string(251, 'E')},
        {std::string(250, 'E') + "[K99]E", std::string(250, 'E') + "[K99]"},
        {std::string(252, 'E') + "[P]E", std::string(252, 'E') + "[P]"},
        {std::string(250, 'E') + "[[K99]", std::string(250, 'E')},  // "[" waits on for a command letter
        {std::string(251, 'E') + "[k9" + "9]", std::string(251, 'E')},  // a token in lower case too
        {std::string(252, 'E') + "[K9", std::string(252, 'E') + "[K9"},      // the operator's own end
    };
    for (const auto& cut : cuts) {
        editor_save(cut.text.c_str());
        EXPECT_EQ(settings_text(settings.messages[2]), cut.kept) << cut.text.substr(245);
    }

    editor_save("CQ [S20]");
    const std::vector<std::uint8_t> file = read_bytes(settings_state.config_path);
    ASSERT_EQ(file.size(), 1832u);
    // Six fields of 256 bytes follow the first 296 bytes: 296 + 6 * 256 = 1832, the whole file.
    // Message 3 is at index 2 and so begins at 808.
    const std::size_t at = 296 + 256 * 2;
    // The save before this one filled the field with 255 characters, so any remainder of it behind
    // the eight new ones would show in the comparison.
    std::vector<std::uint8_t> field(256, 0);
    std::memcpy(field.data(), "CQ [S20]", 8);  // the rest of the field is zero, no old text
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + at, file.begin() + at + 256), field);

    editor_save("");
    EXPECT_EQ(settings_text(settings.messages[2]), "");
}

TEST_F(MessageMemories, SavingWhileTheMessagePlaysContinuesInTheNewText) {
    connect_as(net_role_control_point);
    char label[24];
    std::snprintf(settings.messages[2], settings_text_size, "ABCDEF");
    message_start(3);
    // No thread runs in the test; it takes the player that was started and steps it by hand, which
    // fixes the moment of the save.
    Player player = message_player(fake_sender_threads.started.back());
    message_sender_step(player);
    message_sender_step(player);
    station.editor_message_number = 3;
    editor_init(label, sizeof label);
    // Two steps have played A and B. The player keeps its position, so it goes on at index 2 of
    // the new text, and x and y reach the keyer as X and Y. A restart would give ABABXY, and a
    // private copy of the old text ABCDEF.
    editor_save("ABxy");
    while (message_sender_step(player) != PlayerStep::ended) {
    }
    const std::vector<std::uint8_t> queued = queued_bytes(keyer_words());
    EXPECT_EQ(std::string(queued.begin(), queued.end()), "ABXY");
}

}  // namespace
