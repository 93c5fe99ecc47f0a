/*
 * Hands each keying_asked call to the test's hook, if set.
 */
#include "fakes/fake_keying_watch.h"

FakeKeyingWatch fake_keying_watch;

void keying_asked(KeyingAsked what, const std::uint8_t* bytes, int n, int answer) {
    if (fake_keying_watch.on_ask) fake_keying_watch.on_ask(what, bytes, n, answer);
}
