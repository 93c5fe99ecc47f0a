// The Windows program's table of which control shows what the station names: every
// meaning, field and insert button has a control of its own, and a control's id leads
// back to what it shows.
#include "windows/rules/control_ids.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// The loop casts 0 up to shown_count - 1 to Shown, so the enum has to stay contiguous from zero
// for each entry to be covered. An id of 0 counts as having no control, and the set refuses a
// second insert of the same id.
TEST(ControlIds, EveryShownTextHasAControlOfItsOwn) {
    std::set<int> ids;
    for (int n = 0; n < shown_count; ++n) {
        const int id = main_window_control(static_cast<Shown>(n));
        EXPECT_NE(id, 0) << n;
        EXPECT_TRUE(ids.insert(id).second) << "shared control " << id;
    }
}

// Ids 4003 and 4009 are no message buttons and have to give 0, which is why message numbers start
// at 1.
TEST(ControlIds, MessageButtonsMapToTheirNumbers) {
    // M5 and M6 are not in numeric order.
    const std::pair<int, int> buttons[] = {{4002, 1}, {4004, 2}, {4005, 3}, {4006, 4},
                                           {4008, 5}, {4007, 6}, {4003, 0}, {4009, 0}};
    for (auto [id, n] : buttons) EXPECT_EQ(message_number_of_button(id), n) << id;
    // Counting on from message_button_1 needs the four button entries to be consecutive in Shown:
    // n = 3 looks up message_button_1 + 2.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(message_number_of_button(main_window_control(
                      static_cast<Shown>(static_cast<int>(Shown::message_button_1) + n - 1))),
                  n);
}

TEST(ControlIds, EverySetupFieldHasAControlThatLeadsBackToIt) {
    std::set<int> ids;
    for (int n = 0; n < setup_field_count; ++n) {
        const SetupField field = static_cast<SetupField>(n);
        const int id = setup_control(field);
        EXPECT_NE(id, 0) << n;
        EXPECT_TRUE(ids.insert(id).second) << "shared control " << id;
        // A lookup that writes nothing leaves role here and fails the comparison for the other
        // fields; for role itself the returned true is what counts.
        SetupField back = SetupField::role;
        EXPECT_TRUE(setup_field_of_control(id, back)) << n;
        EXPECT_EQ(static_cast<int>(back), n);
    }
    // Ids that belong to no field, 0 included, must be refused. Only the result is read, so field
    // needs no starting value.
    for (const int other : {IDC_SETUP_DONE, IDC_SETUP_CANCEL, IDC_SETUP_RATIO_LABEL, IDC_SETUP_FREQUENCY_LABEL, 0}) {
        SetupField field;
        EXPECT_FALSE(setup_field_of_control(other, field)) << other;
    }
}

TEST(ControlIds, OnlyTheInsertButtonsOfTheEditorInsert) {
    const std::pair<int, EditorInsert> inserts[] = {
        {IDC_EDITOR_SET_PTT, EditorInsert::set_ptt},       {IDC_EDITOR_CLEAR_PTT, EditorInsert::clear_ptt},
        {IDC_EDITOR_MERGE, EditorInsert::merge},           {IDC_EDITOR_CANCEL_WPM, EditorInsert::cancel_wpm},
        {IDC_EDITOR_SET_WPM, EditorInsert::set_wpm},       {IDC_EDITOR_SET_KEY, EditorInsert::set_key},
        {IDC_EDITOR_SET_WAIT, EditorInsert::set_wait},
    };
    for (auto [id, expected] : inserts) {
        // Starts from a value other than the expected one, so a lookup that returns true without
        // writing the result fails.
        EditorInsert button = expected == EditorInsert::merge ? EditorInsert::set_ptt : EditorInsert::merge;
        EXPECT_TRUE(editor_insert_of_button(id, button)) << id;
        EXPECT_EQ(button, expected) << id;
    }
    for (const int other : {IDC_EDITOR_TEXT, IDC_EDITOR_ARGUMENT, IDC_EDITOR_RESTORE, IDC_EDITOR_SAVE,
                            IDC_EDITOR_CANCEL, 1, 2}) {
        EditorInsert button;
        EXPECT_FALSE(editor_insert_of_button(other, button)) << other;
    }
}

}  // namespace
