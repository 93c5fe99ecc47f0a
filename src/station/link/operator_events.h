// What the station has to say about who is linked, for whoever watches a remote site:
// an operator linked, removed, keying dropped. lonvar-remote prints each as a `peer:` line
// of its standard output; the program, which keeps one key and no operators, shows them
// in the typing pane; the native tests' fake records them. Window thread.
#pragma once

void operator_event(const char* text);
