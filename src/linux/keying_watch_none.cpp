// The program keys what it is asked and watches nothing of it (station/keying_watch.h).
#include "station/keying_watch.h"

void keying_asked(KeyingAsked, const std::uint8_t*, int, int) {}
