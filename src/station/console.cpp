#include "station/console.h"

#include "station/console_display.h"
#include "station/sender_busy.h"
#include "station/key_release.h"
#include "station/keying_door.h"
#include "station/station_state.h"
#include "station/station_role.h"
#include "station/view.h"
#include "keyer/keyer.h"
#include "messages/message_sender.h"
#include "peer/packet.h"
#include "settings/settings_record.h"

namespace {

constexpr std::uint8_t key_backspace = 8;
constexpr std::uint8_t key_enter = 13;

// Everything the console sends to the peer carries one value and nothing else.
void send_to_peer(std::uint8_t code, std::uint8_t value) {
    peer_send(code, value, 0, nullptr);
}

void append_typed(std::uint8_t ch) {
    const char text[2] = {static_cast<char>(ch), 0};
    log_append(text);
}

// The speed goes to the peer when one is connected, and to the local keyer always.
void apply_speed() {
    const std::uint8_t wpm = settings.keyer_defaults.speed_wpm;
    if (link_connected()) send_to_peer(PEER_SPEED, wpm);
    keyer_set_speed(wpm);
}

}  // namespace

int speed_min() { return settings.keyer_defaults.min_wpm; }

int speed_max() { return settings.keyer_defaults.min_wpm + settings.keyer_defaults.wpm_range; }

std::uint32_t read_unsigned(const char* text) {
    while (*text == ' ') ++text;
    if (*text == 0) return 0;
    std::uint64_t value = 0;
    for (; *text != 0; ++text) {
        if (*text < '0' || *text > '9') return 0;
        value = value * 10 + static_cast<unsigned>(*text - '0');
        if (value > 0xFFFFFFFFu) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

void console_char(std::uint8_t code) {
    const std::uint8_t ch = upper_case(code);
    // Other control keys (Ctrl+K, Ctrl+B...) would reach the keyer as commands: key
    // down, a speed, a settings frame. They are no text, so they go nowhere.
    if (ch < first_text_byte && ch != key_backspace && ch != key_enter) return;
    if (link_connected()) {
        if (ch == key_backspace) {
            send_to_peer(PEER_BACKSPACE, 0);
            log_remove_last();
            return;
        }
        if (ch == key_enter) return;
        if (sender_busy() != 0) return;  // the peer's keyer is nearly full: the key is lost
        if (station_is_remote_side()) return;  // a RemoteSide does not type to its ControlPoint
        // The pane shows what went out: a packet the link refused is a lost key.
        if (peer_send(PEER_TYPED_CHAR, ch, 0, nullptr) > 0) append_typed(ch);
        return;
    }
    if (ch == key_backspace) {
        keyer_backspace();
        log_remove_last();
        return;
    }
    if (ch == key_enter) return;
    if ((station.keyer_status_byte & status_hold) != 0) return;  // the keyer holds: the key is lost
    // A typed key takes over from a playing message; what it queued stays queued.
    if (message_state.playing != 0) message_stop();
    // A key the full queue refused is lost and not shown; with no keyer attached the
    // pane still shows what the operator types.
    const int queued = keying_door(Asker::operator_here, KeyingAsked::typed_key, &ch, 1);
    if (queued == 0 || queued == keyer_not_attached) append_typed(ch);
}

void console_wpm_enter() {
    char text[32];
    // A text that fills the buffer is far too long for a speed: it reads as no number.
    const std::uint32_t value =
        read_typed_speed(text, sizeof text) < sizeof text - 1 ? read_unsigned(text) : 0;
    const auto wpm = static_cast<std::int32_t>(value);
    if (wpm >= speed_min() && wpm <= speed_max()) {
        settings.keyer_defaults.speed_wpm = static_cast<std::uint8_t>(wpm);
        apply_speed();  // the edit keeps the text as typed
    } else {
        show_speed(settings.keyer_defaults.speed_wpm);
    }
    focus_typing_pane();
}

void console_speed_arrow(unsigned code) {
    if (station.pot_lock != 0) return;  // the pot sets the speed
    std::uint8_t& speed = settings.keyer_defaults.speed_wpm;
    if (code == 0 && speed < speed_max()) ++speed;
    if (code == 1 && speed > speed_min()) --speed;
    apply_speed();
    show_speed(settings.keyer_defaults.speed_wpm);
    focus_typing_pane();
}

void console_tune() {
    if (link_connected() && !station_is_control_point()) {
        // Keying belongs to the ControlPoint while linked, but letting go never waits:
        // here Tune only switches the local keyer's tune off (one from before the link,
        // or the peer's), and keys nothing.
        if (station.tune_on != 0) show_tune(false);
        station_tune_off();
        return;
    }
    show_tune(station.tune_on == 0);
    if (link_connected()) {
        send_to_peer(PEER_TUNE, station.tune_on);
        // A tune switched on before the link came up holds the local keyer down: off
        // goes there too.
        if (station.tune_on == 0) station_tune_off();
    } else if (station.tune_on != 0) {
        keying_door(Asker::operator_here, KeyingAsked::tune_on, nullptr, 0);
    } else {
        station_tune_off();
    }
    focus_typing_pane();
}

void console_pause() {
    show_pause(station.pause_on == 0);
    if (!link_connected())
        keyer_set_pause(station.pause_on);
    else if (!station_is_remote_side())
        send_to_peer(PEER_PAUSE, station.pause_on);
    focus_typing_pane();
}

void console_clear() {
    log_clear();
    message_stop();
    if (link_connected()) send_to_peer(PEER_CLEAR, 0);
    station_clear_key();  // the local keyer too, connected or not
    show_pause(false);
    show_tune(false);
    if (link_connected()) {
        send_to_peer(PEER_PAUSE, 0);
        send_to_peer(PEER_TUNE, 0);
    }
    // The local keyer too, linked or not: a tune or pause from before the link, or the
    // peer's at a RemoteSide, holds it as the buttons no longer show.
    keyer_set_pause(0);
    station_tune_off();
    focus_typing_pane();
}
