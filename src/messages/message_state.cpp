// The messages' record, and its reset.
#include "messages/message_state.h"

#include <memory>

MessageState message_state;

void message_state_reset() {
    // Every field back to its initial value, as the record's declaration gives it. The
    // feeding lock is part of the record, so it is rebuilt only where no player runs (the
    // tests' fresh start, whose sender threads never run a player): no thread holds it.
    std::destroy_at(&message_state);
    std::construct_at(&message_state);
}
