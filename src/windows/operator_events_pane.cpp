// The program keeps one key and names no operator; should it ever have something to say
// of who is linked, the typing pane shows it.
#include "station/link/operator_events.h"

#include "station/view.h"

#include <string>

void operator_event(const char* text) { log_append(("\r\n" + std::string(text)).c_str()); }
