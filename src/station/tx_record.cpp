/*
 * Records what keys the transmitter, with at most one transmission open for each cause. The keying
 * door asks tx_record_refuses before a request and reports the keyer's answer to tx_record_asked
 * after it; tx_ask_of turns the request into a cause that starts or ends. The open entries and
 * time-out marks change under one spin lock, and ended entries are copied out and logged once it
 * is released. The tick closes text and key-downs that the keyer has finished and, on a
 * RemoteSide, releases the key when a cause runs past its limit.
 */
#include "station/tx_record.h"

#include "keyer/keyer.h"
#include "keyer/keyer_items.h"
#include "keyer/spin_lock.h"
#include "station/link/remote_safety.h"
#include "station/link/tx_timeout_told.h"
#include "station/link/link_peer_address.h"
#include "station/link/link_operator.h"
#include "station/clock.h"
#include "station/station_role.h"
#include "station/station_state.h"
#include "station/tx_log.h"

#include <cctype>
#include <cstdio>

namespace {

TxRecordState& tx() { return station.tx; }

int index_of(TxCause cause) { return static_cast<int>(cause); }

// The transmissions a change of the record ended: handed to the log after the record's
// lock is let go (the log writes a file).
struct Ended {
    // One slot for each cause is enough: end_locked closes a cause as it copies it, so none can
    // end twice under one hold of the lock.
    TxEntry entries[tx_cause_count];
    int count = 0;
    void log() const {
        for (int i = 0; i < count; ++i) tx_log_append(entries[i]);
    }
};

// Under the lock: `cause` ends at `end_ms` by `why`, if it was under way.
void end_locked(TxCause cause, std::uint64_t end_ms, TxEnd why, Ended& ended) {
    TxOpen& open = tx().causes[index_of(cause)];
    if (!open.open) return;
    open.open = false;
    // Callers read the clock before they take the lock, so another thread may have started the
    // cause a little later. An end at 5000 for a start at 5003 is recorded as 5003, never as a
    // negative length.
    open.entry.end_ms = end_ms < open.entry.start_ms ? open.entry.start_ms : end_ms;
    open.entry.ended_by = why;
    ended.entries[ended.count++] = open.entry;
}

void start_locked(TxCause cause, Asker who, std::uint64_t now) {
    TxOpen& open = tx().causes[index_of(cause)];
    // A repeated start keeps the first start time and operator. Paddle contacts that change from 1
    // to 2 without opening remain one transmission, and the limit goes on counting from the first
    // closing.
    if (open.open) return;
    open.open = true;
    // A fresh entry brings back "-" and "local", so a local transmission does not carry the name
    // and address of an earlier peer.
    open.entry = TxEntry{};
    open.entry.cause = cause;
    open.entry.start_ms = now;
    if (who == Asker::peer) {
        std::snprintf(open.entry.operator_name, sizeof open.entry.operator_name, "%s", link_operator_name());
        link_peer_address_text(open.entry.address, sizeof open.entry.address);
    }
}

// Which limited cause has run past the limit; -1 for none. Text is never limited.
int past_limit_locked(std::uint64_t now) {
    for (const TxCause cause : {TxCause::tune, TxCause::paddle, TxCause::ptt, TxCause::key}) {
        const TxOpen& open = tx().causes[index_of(cause)];
        // Exactly at the limit is not yet past it: with 180 s and a start at 10000 ms, 190000
        // passes and 190001 is over. If several causes are over, the first in the loop's order is
        // returned.
        if (open.open && tx_past_limit(open.entry.start_ms, now, tx().limit_s)) return index_of(cause);
    }
    return -1;
}

// The idle report must be later than the start. Otherwise a report from before the text was queued
// would end the transmission before the keyer had keyed it.
bool keyer_idle_since(std::uint64_t start_ms) {
    return keyer_queued_bytes() == 0 && (station.keyer_status_byte & status_busy) == 0 &&
           tx().idle_ms.load() > start_ms;
}

}  // namespace

const char* tx_cause_name(TxCause cause) {
    switch (cause) {
    case TxCause::tune: return "tune";
    case TxCause::paddle: return "paddle";
    case TxCause::text: return "text";
    case TxCause::ptt: return "ptt";
    case TxCause::key: return "key";
    }
    return "text";
}

const char* tx_end_name(TxEnd end) {
    switch (end) {
    case TxEnd::operator_ended: return "operator";
    case TxEnd::timeout: return "timeout";
    case TxEnd::link_lost: return "link-lost";
    case TxEnd::close: return "close";
    case TxEnd::signal: return "signal";
    }
    return "close";
}

TxAsk tx_ask_of(KeyingAsked what, const std::uint8_t* bytes, int n) {
    TxAsk ask;
    switch (what) {
    case KeyingAsked::tune_on: ask.starts = true, ask.cause = TxCause::tune; break;
    // Reads the first byte without looking at `n`, so a paddle request must bring its contacts
    // byte. Any closed contact starts the cause; only 0 ends it.
    case KeyingAsked::paddle:
        ask.cause = TxCause::paddle;
        (bytes[0] != 0 ? ask.starts : ask.ends) = true;
        break;
    case KeyingAsked::typed_key:
    case KeyingAsked::message_item:
    case KeyingAsked::peer_item:
        if (n < 1) break;
        if (keyer_item_is_ptt_on(bytes, n)) {
            ask.starts = true, ask.cause = TxCause::ptt;
        } else if (keyer_item_is_ptt_off(bytes, n)) {
            ask.ends = true, ask.cause = TxCause::ptt;
        } else if (n == 2 && bytes[0] == keyer_key_command && bytes[1] != 0) {
            ask.starts = true, ask.cause = TxCause::key;
        } else if (n == 1 && bytes[0] >= 0x20) {
            // A single byte from 0x20 up counts as text, a space included; a lone byte below that
            // starts nothing.
            ask.starts = true, ask.cause = TxCause::text;
        }
        break;
    case KeyingAsked::message_to_peer: break;  // the peer's keyer keys it, not this one
    }
    return ask;
}

bool tx_record_refuses(KeyingAsked what, const std::uint8_t* bytes, int n) {
    const TxAsk ask = tx_ask_of(what, bytes, n);
    // Requests that end a cause always pass; otherwise a timed-out paddle could never be opened
    // and so never allowed again.
    if (!ask.starts) return false;
    SpinLock lock(tx().locked);
    return tx().timed_out[index_of(ask.cause)];
}

void tx_record_asked(Asker who, KeyingAsked what, const std::uint8_t* bytes, int n, int answer) {
    const TxAsk ask = tx_ask_of(what, bytes, n);
    if (!ask.starts && !ask.ends) return;
    const std::uint64_t now = clock_ms();
    Ended ended;
    {
        SpinLock lock(tx().locked);
        // An end counts whatever the keyer answered, and lifts the time-out mark even when no
        // transmission is open. A start counts only if the keyer accepted it.
        if (ask.ends) {
            tx().timed_out[index_of(ask.cause)] = false;
            end_locked(ask.cause, now, TxEnd::operator_ended, ended);
        } else if (answer >= 0) {
            start_locked(ask.cause, who, now);
        }
    }
    ended.log();
}

// Tune needs this call because tx_ask_of has no request that ends it.
void tx_record_stopped(TxCause cause) {
    const std::uint64_t now = clock_ms();
    Ended ended;
    {
        SpinLock lock(tx().locked);
        tx().timed_out[index_of(cause)] = false;
        end_locked(cause, now, TxEnd::operator_ended, ended);
    }
    ended.log();
}

// Tune and text are left as they are; text still under way is closed by the tick once the keyer is
// idle.
void tx_record_cleared() {
    const std::uint64_t now = clock_ms();
    Ended ended;
    {
        SpinLock lock(tx().locked);
        for (const TxCause cause : {TxCause::paddle, TxCause::ptt, TxCause::key}) {
            tx().timed_out[index_of(cause)] = false;
            end_locked(cause, now, TxEnd::operator_ended, ended);
        }
    }
    ended.log();
}

// The time-out marks stay set, so a cause that timed out is still refused after the release.
void tx_record_ends_all(TxEnd why) {
    const std::uint64_t now = clock_ms();
    Ended ended;
    {
        SpinLock lock(tx().locked);
        for (int i = 0; i < tx_cause_count; ++i) end_locked(static_cast<TxCause>(i), now, why, ended);
    }
    ended.log();
}

void tx_record_keyer_status(std::uint8_t status) {
    // Stored without the lock, as the time is a single atomic word.
    if ((status & status_busy) == 0 && keyer_queued_bytes() == 0) tx().idle_ms = clock_ms();
}

bool tx_record_open() {
    SpinLock lock(tx().locked);
    for (const TxOpen& open : tx().causes)
        if (open.open) return true;
    return false;
}

bool tx_record_tick() {
    const std::uint64_t now = clock_ms();
    Ended ended;
    int timed_out = -1;
    {
        SpinLock lock(tx().locked);
        // Text and a buffered key-down end once the keyer has keyed them.
        for (const TxCause cause : {TxCause::text, TxCause::key}) {
            const TxOpen& open = tx().causes[index_of(cause)];
            if (open.open && keyer_idle_since(open.entry.start_ms))
                end_locked(cause, tx().idle_ms.load(), TxEnd::operator_ended, ended);
        }
        if (station_is_remote_side()) timed_out = past_limit_locked(now);
        // A key-down's item is gone with the release: the next one begins anew.
        if (timed_out >= 0 && timed_out != index_of(TxCause::key)) tx().timed_out[timed_out] = true;
    }
    ended.log();
    // From here on the lock is free. The calls below must not run under it: one that came back
    // into this record would wait for its own thread.
    if (timed_out < 0) return false;
    char text[80] = "\r\n";
    tx_timeout_text(tx().limit_s, text + 2, sizeof text - 2);
    // Offset 2 skips the line break, giving "Transmit time-out after 180 s: key released" on a
    // line of its own.
    text[2] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[2])));
    link_release_key(TxEnd::timeout, text);
    link_tell_tx_timeout(static_cast<TxCause>(timed_out), tx().limit_s);
    tx_log_timed_out(tx().limit_s);
    return true;
}

void tx_timeout_text(unsigned limit_s, char* out, unsigned size) {
    std::snprintf(out, size, "transmit time-out after %u s: key released", limit_s);
}
