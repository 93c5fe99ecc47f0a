// The text panes are bounded, so that a long session never slows them down or reaches
// the edit control's own limit: past the bound the oldest text goes, in one large cut
// rather than a character at a time.
#pragma once

inline constexpr int pane_limit = 30000;
inline constexpr int pane_keep = 20000;

// How many of the oldest characters a pane holding `length` drops before `adding` more.
int pane_cut(int length, int adding);
