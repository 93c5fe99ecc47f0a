#include "station/link/link_operator.h"

// One link key, or none: every linked station keys, and its operator has no name.
const char* link_operator_name() { return "-"; }

bool link_operator_may_key() { return true; }
