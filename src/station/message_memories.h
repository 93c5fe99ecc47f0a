// The six stored messages as the operator meets them: the buttons M1 to M6 that play
// them, and the message editor that a right click on a button opens.
#pragma once

#include <cstddef>

// A left click on the button of message n: plays it unless a message already plays or
// a connected station is not the ControlPoint. The focus returns to the typing pane.
void message_click(int n);

// Editor initialisation: choose station.editor_text by station.editor_message_number (a number outside
// 1 to 6 keeps the previous choice) and write the label "Message %d" into `label`.
void editor_init(char* label, std::size_t size);

// The editor's buttons that put a command at the caret.
enum class EditorInsert { set_ptt, clear_ptt, merge, cancel_wpm, set_wpm, set_key, set_wait };

// What an editor button puts at the caret: "[P]" and the like, or for the buttons with
// an argument the token with the argument edit's text read as a number ("[S05]").
void editor_insertion(EditorInsert button, const char* argument, char* out, std::size_t size);

// "Save": the edit's text becomes the stored message, cut to 255 characters, and the
// config file is written.
void editor_save(const char* text);
