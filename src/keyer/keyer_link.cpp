// The keyer driver record, and its reset.
#include "keyer/keyer_link.h"

#include <memory>

KeyerLink keyer_link;

void keyer_state_reset() {
    // Every field back to its initial value, as the record's declaration gives it. The
    // record holds the SendRing's and the paddle queue's locks, so it is rebuilt only where
    // no keyer loop runs (the tests' fresh start: never attached, or detached, which ends
    // both loops): no thread holds a lock or reads a field meanwhile.
    std::destroy_at(&keyer_link);
    std::construct_at(&keyer_link);
}
