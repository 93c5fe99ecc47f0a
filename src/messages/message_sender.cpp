#include "messages/message_sender.h"

#include "messages/message_events.h"
#include "messages/sender_thread.h"
#include "messages/token_decoder.h"
#include "settings/settings_record.h"

#include <atomic>

namespace {

void lock_feeding() {
    while (message_state.feeding.test_and_set(std::memory_order_acquire)) message_wait_ms(1);
}

void unlock_feeding() { message_state.feeding.clear(std::memory_order_release); }

int message_number(int token) { return token & 7; }

// The editor's Save may rewrite the text while it plays; every byte is read whole.
char read_text(const char* at) {
    return std::atomic_ref<char>(*const_cast<char*>(at)).load(std::memory_order_relaxed);
}

}  // namespace

Player message_player(int token) {
    const char* text = settings.messages[message_number(token) - 1];
    return {token, text, text + settings_text_size, {0, 0}, 0};
}

void message_start(int n) {
    if (n < 1 || n > message_count) return;
    const int token = static_cast<int>(((++message_state.starts & 0x0FFFFFFFu) << 3) | static_cast<unsigned>(n));
    int idle = 0;
    if (!message_state.playing.compare_exchange_strong(idle, token)) return;
    // No player feeds now (a stopped one tests the flag before it decodes again), so the
    // new message's decoder starts in plain text.
    token_decoder_restart();
    if (sender_thread_start(message_sender, token) == 0) {
        // No thread, no player: leave nothing marked as playing.
        int own = token;
        message_state.playing.compare_exchange_strong(own, 0);
    }
}

void message_stop() {
    lock_feeding();
    message_state.playing = 0;
    unlock_feeding();
}

PlayerStep message_sender_step(Player& player) {
    if (message_state.playing != player.token) return PlayerStep::ended;
    if (player.waiting_count == 0 && (player.cursor == player.end || read_text(player.cursor) == 0)) {
        // The text is over. Only this player's own value is cleared: a stop and a new
        // start may have come in between.
        int own = player.token;
        message_state.playing.compare_exchange_strong(own, 0);
        return PlayerStep::ended;
    }
    if (message_path_busy() != 0) {
        message_wait_ms(1);
        return PlayerStep::waited;
    }

    lock_feeding();
    if (message_state.playing != player.token) {
        unlock_feeding();
        return PlayerStep::ended;
    }
    TokenOutput out{};
    if (player.waiting_count > 0) {
        out = {{player.waiting[0], player.waiting[1]}, player.waiting_count, nullptr};
        player.waiting_count = 0;
    } else {
        const auto character = upper_case(static_cast<std::uint8_t>(read_text(player.cursor)));
        ++player.cursor;
        out = token_decode(character);
    }
    // A buffered command and its argument travel as one item. One the path refused is
    // not lost: it waits in the player (a message's PTT-off must arrive).
    if (out.count > 0 && !message_key_item(out.bytes, out.count)) {
        player.waiting[0] = out.bytes[0];
        player.waiting[1] = out.bytes[1];
        player.waiting_count = out.count;
        unlock_feeding();
        message_wait_ms(1);
        return PlayerStep::waited;
    }
    unlock_feeding();

    // What the operator sees belongs to the window thread, which may be waiting in
    // message_stop: shown outside the lock.
    if (out.count > 0) message_show_item(out.bytes, out.count);

    // The box waits for the operator on this thread; a stop meanwhile ends the player
    // at its next test.
    if (out.box != nullptr) message_token_error(out.box);
    return PlayerStep::played;
}

void message_sender(int token) {
    Player player = message_player(token);
    while (message_sender_step(player) != PlayerStep::ended) {
    }
}
