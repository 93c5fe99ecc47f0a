// Placeholder until the message sender is built: no message ever plays.
#include "messages/message_sender.h"

std::atomic<int> playing_message{0};

void message_start(int) {}
