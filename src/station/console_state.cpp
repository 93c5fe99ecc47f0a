/*
 * Defines the shared instance; its member initialisers start every flag at zero.
 */
#include "station/console_state.h"

ConsoleState console;
