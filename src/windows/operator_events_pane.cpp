// The program keeps one key and names no operator; should it ever have something to say
// of who is linked, the typing pane shows it.
#include "station/link/operator_events.h"

#include "resources/resource_ids.h"
#include "station/main_window.h"

#include <string>

void operator_event(const char* text) { pane_append(IDC_TYPING_PANE, ("\r\n" + std::string(text)).c_str()); }
