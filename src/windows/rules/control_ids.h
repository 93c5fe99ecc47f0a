// Which control of the program's dialogs shows what the station names: the main
// window's texts and panes, the message buttons, the setup dialog's fields and the
// message editor's insert buttons. The one place that knows the control ids; the
// window code looks its controls up here.
#pragma once

#include "station/message_memories.h"
#include "station/setup_form.h"
#include "station/view.h"

// The control of the main window that shows `what`.
int main_window_control(Shown what);

// Message n (1 to 6) of a message button, 0 for any other control.
// The ids are not in the order of the numbers: M5 is 4008 and M6 is 4007.
int message_number_of_button(int id);

// The control of the setup dialog that shows `field`.
int setup_control(SetupField field);
// The field a setup dialog control shows; false for a control that shows none (a
// label, Done, Cancel).
bool setup_field_of_control(int id, SetupField& field);

// The insert button of the message editor a control is; false for any other control.
bool editor_insert_of_button(int id, EditorInsert& button);
