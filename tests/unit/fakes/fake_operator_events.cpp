/*
 * Keeps a copy of each operator event's text in one global list.
 */
#include "fakes/fake_operator_events.h"

#include "station/link/operator_events.h"

std::vector<std::string> fake_operator_events;

void operator_event(const char* text) { fake_operator_events.emplace_back(text); }
