/*
 * Gives the console state its single definition, alive for the whole run.
 */
#include "app/console_state.h"

ConsoleState console;
