// The station's record of its transmissions: what keys the transmitter, since when, for
// whom, and why it ended. A transmission of one cause lasts from the moment the station
// asks its keyer to transmit for that cause to the moment it stops asking (text: from its
// first byte queued until the keyer reports its buffer empty and not busy).
//
// A RemoteSide also limits how long one cause may keep its transmitter on without a
// break: tune, the peer's paddle contact held closed, a buffered PTT-on with no PTT-off
// yet, a buffered key-down. Past the limit it lets go of the key as for a lost link, and
// that cause keys nothing more until its operator has ended it and begun anew. Text and
// stored messages are never limited: they end by themselves.
#pragma once

#include "station/keying_door.h"

#include <atomic>
#include <cstdint>

enum class TxCause : std::uint8_t { tune, paddle, text, ptt, key };
inline constexpr int tx_cause_count = 5;

enum class TxEnd : std::uint8_t { operator_ended, timeout, link_lost, close, signal };

// Their names in the transmit log: "tune", "paddle", ...; "operator", "timeout",
// "link-lost", "close", "signal".
const char* tx_cause_name(TxCause cause);
const char* tx_end_name(TxEnd end);

// The default limit, and the limits an operator may set (0: no limit).
inline constexpr unsigned tx_timeout_default_s = 180;
inline constexpr unsigned tx_timeout_min_s = 5;
inline constexpr unsigned tx_timeout_max_s = 3600;

// One transmission, as it ended. Times are of the station's monotonic clock (clock_ms).
struct TxEntry {
    TxCause cause = TxCause::text;
    std::uint64_t start_ms = 0, end_ms = 0;
    char operator_name[64] = "-";
    char address[16] = "local";  // the peer's IPv4 address, or "local"
    TxEnd ended_by = TxEnd::operator_ended;
};

// A cause's transmission under way.
struct TxOpen {
    bool open = false;
    TxEntry entry;
};

struct TxRecordState {
    // Set by a front end before Open: the limit in seconds, 0 for none.
    unsigned limit_s = tx_timeout_default_s;
    TxOpen causes[tx_cause_count];
    // A cause that timed out keys nothing until its operator ended it (tune off, the
    // contact opened, a PTT-off, Clear).
    bool timed_out[tx_cause_count] = {};
    // When the keyer last reported itself not busy with nothing queued (keyer reader).
    std::atomic<std::uint64_t> idle_ms{0};
    // The window thread, the message sender and the keyer reader all record: one small
    // lock keeps each change whole.
    std::atomic_flag locked;
};

// Whether a cause has run past `limit_s` seconds at `now_ms` (never with limit 0).
constexpr bool tx_past_limit(std::uint64_t start_ms, std::uint64_t now_ms, unsigned limit_s) {
    return limit_s != 0 && now_ms > start_ms && now_ms - start_ms > std::uint64_t{limit_s} * 1000;
}

// Which cause, if any, a request through the keying door starts or ends, and whether it
// lets the cause go (paddle contacts 0, a PTT-off). Pure: the door's words in the record's.
struct TxAsk {
    bool starts = false, ends = false;
    TxCause cause = TxCause::text;
};
TxAsk tx_ask_of(KeyingAsked what, const std::uint8_t* bytes, int n);

// The keying door, before it asks the keyer: true when this request is refused (its cause
// timed out and was not ended since).
bool tx_record_refuses(KeyingAsked what, const std::uint8_t* bytes, int n);
// The keying door, after the keyer answered `answer` (negative: refused, nothing keys).
void tx_record_asked(Asker who, KeyingAsked what, const std::uint8_t* bytes, int n, int answer);
// The station stopped asking for `cause` (tune off): it ends, by its operator.
void tx_record_stopped(TxCause cause);
// Clear: the queue, the PTT it switched on, the contacts are let go.
void tx_record_cleared();
// Every transmission under way ends now, by `why` (the release's reason).
void tx_record_ends_all(TxEnd why);
// The keyer's status bits (keyer reader thread).
void tx_record_keyer_status(std::uint8_t status);
// Whether any transmission is under way (the pace tick runs then, to see text end).
bool tx_record_open();
// On the station's short tick: text that has been keyed ends, and a RemoteSide lets go of
// a cause past its limit; true when it let go now.
bool tx_record_tick();

// "transmit time-out after N s: key released"
void tx_timeout_text(unsigned limit_s, char* out, unsigned size);
