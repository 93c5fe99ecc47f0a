/*
 * Appends ended transmissions and time-out limits to two separate lists.
 */
#include "fakes/fake_tx_log.h"

FakeTxLog fake_tx_log;

void tx_log_append(const TxEntry& entry) { fake_tx_log.entries.push_back(entry); }

void tx_log_timed_out(unsigned limit_s) { fake_tx_log.timeouts.push_back(limit_s); }
