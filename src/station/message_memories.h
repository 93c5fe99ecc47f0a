// The six stored messages as the operator meets them: the buttons M1 to M6 that play
// them, and the editor (dialog 1003) that a right click on a button opens.
#pragma once

#include <cstddef>

// Message n (1 to 6) of a message button, 0 for any other control.
// The ids are not in the order of the numbers: M5 is 4008 and M6 is 4007.
int message_number_of_button(int id);

// A left click on the button of message n: plays it unless a message already plays or
// a connected station is not the ControlPoint. The focus returns to the typing pane.
void message_click(int n);

// Editor initialisation: choose station.editor_text by station.editor_message_number (a number outside
// 1 to 6 keeps the previous choice) and write the label "Message %d" into `label`.
void editor_init(char* label, std::size_t size);

// What an editor button puts at the caret: "[P]" and the like, or for the buttons with
// an argument the token with the argument edit's text read as a number ("[S05]").
// Returns false (and leaves `out` empty) for a control that inserts nothing.
bool editor_insertion(int button_id, const char* argument, char* out, std::size_t size);

// "Save": the edit's text becomes the stored message, cut to 255 characters, and the
// config file is written.
void editor_save(const char* text);
