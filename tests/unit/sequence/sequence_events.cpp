/*
 * Cuts a byte string into station events, puts those events into words for reports, and builds
 * such byte strings for hand-written cases. sequence_parse takes the shape bytes and then asks
 * params_wanted how much each opcode consumes; the resulting events point into the input rather
 * than copying it. event_text and shape_text decode the parsed pieces with masks and remainders,
 * so no parameter value is out of range. SequenceWriter goes the other way and appends bytes in
 * the layout params_wanted expects, so a layout change on one side must be made on the other.
 */
#include "sequence/sequence_events.h"

#include "peer/packet.h"
#include "sequence/setup_changes.h"

#include <cstdio>

namespace station_sequence {

// shape_text indexes this table with three bits per message, so it must keep exactly eight
// entries, and entry 0 counts as no message. In the raw-byte entry each hex escape ends at a
// backslash or a bracket; a hex digit placed right after one would become part of the escape.
const char* const message_presets[message_preset_count] = {
    "",
    "CQ CQ DE TEST",
    "[P]CQ TEST[N]",
    "[P]VVV[K03][W02]TEST[N]",
    "[S25]QRS[X][M]AR",
    "[S2",                     // the token goes on in the next message played
    "\x0B\x01[Z]\x18[P",        // raw control bytes (a hand-edited file), a bad letter, an open token
    "[H07]K[K99]",             // the key held down for 99 seconds
};

namespace {

// The position in this table is what a packet event stores, so reordering it changes what existing
// sequences send. packet_code_of and SequenceWriter::peer both rely on there being 15 entries.
constexpr std::uint8_t known_codes[15] = {
    PEER_HELLO, PEER_KEY_CHAR, PEER_TYPED_CHAR, PEER_LOAD_DEFAULTS, PEER_SPEED,   PEER_PING, PEER_CLEAR, PEER_PAUSE,
    PEER_TUNE,  PEER_BACKSPACE, PEER_VERSION,   PEER_ECHO_CHAR,     PEER_STATUS, PEER_PADDLE, PEER_PONG,
};

// Parameter bytes of an event: a fixed count, or for the events that carry bytes of their
// own, a count byte and then that many bytes.
std::size_t params_wanted(Op op, const std::uint8_t* params, std::size_t available) {
    // This test comes first because the default below takes one byte: an opcode without parameters
    // that is absent from op_takes_no_params would swallow the next event's opcode.
    if (op_takes_no_params(op)) return 0;
    // Near the end of the input the count bytes themselves may be absent. Reading them as 0 keeps
    // the access in bounds and agrees with Event::param.
    const std::uint8_t p0 = available > 0 ? params[0] : 0;
    const std::uint8_t p1 = available > 1 ? params[1] : 0;
    switch (op) {
    // Two header bytes and 0 to 23 text bytes: p1 = 30 gives 30 % 24 = 6, so 8 parameter bytes in
    // all.
    case Op::message_edit: return 2u + p1 % 24u;
    case Op::message_text: return 3u + message_text_length(p1, available > 2 ? params[2] : 0);
    case Op::setup_done: return 4;
    // Only the low five bits count changes, so the Cancel flag 0x20 does not alter the length: p0
    // = 0x22 still means two changes, 2 + 2 * 2 = 6 bytes.
    case Op::setup_fields: return 2u + 2u * (p0 % 32u);
    case Op::packet:
    case Op::extension: return 3;
    case Op::keyer_bytes:
    // The count byte itself, then one to four bytes: p0 = 6 gives 1 + 2 + 1 = 4. The added 1 means
    // that the list is empty only when the input ends early.
    case Op::paddle_letters: return 1u + p0 % 4u + 1u;
    case Op::packet_bytes: return 1u + p0 % 20u + 1u;
    default: return 1;
    }
}

std::string hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Adding '@' (0x40) to a control code gives the letter of its Ctrl combination: 0x0B becomes 0x4B,
// 'K', and 0 becomes Ctrl+@.
std::string character(std::uint8_t code) {
    char text[24];
    if (code >= 0x20 && code < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", code);
    else if (code < 0x20)
        std::snprintf(text, sizeof text, "0x%02X (Ctrl+%c)", code, code + '@');
    else
        std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// n is an upper bound: the scan tests it before each read and stops at the first 0 byte. The bytes
// therefore need no terminator, and a terminated string shorter than n is not read past its end.
std::string quoted(const std::uint8_t* bytes, std::size_t n) {
    std::size_t length = 0;
    while (length < n && bytes[length] != 0) ++length;
    return quoted_text(std::string(reinterpret_cast<const char*>(bytes), length));
}

std::string byte_list(const std::uint8_t* bytes, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i ? " " : "") + hex(bytes[i]);
    return text;
}

}  // namespace

// The low bit of p2 is the ninth bit of the length and its other bits are ignored: p1 = 0x2C with
// p2 = 1 gives 44 + 256 = 300.
std::size_t message_text_length(std::uint8_t p1, std::uint8_t p2) { return p1 + 256u * (p2 & 1u); }

std::string quoted_text(const std::string& text) {
    std::string out = "\"";
    // Each pass consumes one whole run of equal characters. A run starts with a nonzero character,
    // so it cannot reach across the 0 byte that ends the text.
    for (std::size_t i = 0; i < text.size() && text[i] != 0;) {
        std::size_t run = 1;
        while (i + run < text.size() && text[i + run] == text[i]) ++run;
        const auto c = static_cast<std::uint8_t>(text[i]);
        // The backslash and the quote are written as \x5C and \x22 although they are printable, so
        // that they cannot be confused with an escape or the closing quote.
        const std::string piece =
            c >= 0x20 && c < 0x7F && c != '\\' && c != '"' ? std::string(1, static_cast<char>(c)) : "\\x" + hex(c);
        // The piece is already escaped here, so ten 0x01 bytes come out as <10 x \x01>, while
        // seven are written out one by one.
        if (run >= 8)
            out += "<" + std::to_string(run) + " x " + piece + ">";
        else
            for (std::size_t k = 0; k < run; ++k) out += piece;
        i += run;
    }
    return out + "\"";
}

// params_wanted gives the opcodes listed here a length of 0, so adding or removing one shifts
// where the following events begin in existing sequences.
bool op_takes_no_params(Op op) {
    switch (op) {
    case Op::backspace:
    case Op::enter:
    case Op::tune:
    case Op::pause:
    case Op::clear:
    case Op::exit:
    case Op::setup_cancel:
    case Op::pushbuttons_up:
    case Op::second_station:
    case Op::relink: return true;
    default: return false;
    }
}

std::uint8_t packet_code_of(std::uint8_t selector, std::uint8_t any_code) {
    // Bit 7 is the held-back flag and is masked off before the remainder. Without the mask,
    // holding a packet back would also change its code, since 128 is not a multiple of 17.
    const int choice = (selector & 0x7F) % packet_code_choices;
    if (choice < 15) return known_codes[choice];
    // Choice 16 also yields PEER_TUNE; what sets it apart is the absent magic byte, which
    // event_text recognises by computing the same remainder again.
    return choice == 15 ? any_code : PEER_TUNE;
}

std::string packet_code_name(std::uint8_t code) {
    switch (code) {
    case PEER_HELLO: return "PEER_HELLO";
    case PEER_KEY_CHAR: return "PEER_KEY_CHAR";
    case PEER_TYPED_CHAR: return "PEER_TYPED_CHAR";
    case PEER_LOAD_DEFAULTS: return "PEER_LOAD_DEFAULTS";
    case PEER_SPEED: return "PEER_SPEED";
    case PEER_PING: return "PEER_PING";
    case PEER_CLEAR: return "PEER_CLEAR";
    case PEER_PAUSE: return "PEER_PAUSE";
    case PEER_TUNE: return "PEER_TUNE";
    case PEER_BACKSPACE: return "PEER_BACKSPACE";
    case PEER_VERSION: return "PEER_VERSION";
    case PEER_ECHO_CHAR: return "PEER_ECHO_CHAR";
    case PEER_STATUS: return "PEER_STATUS";
    case PEER_PADDLE: return "PEER_PADDLE";
    case PEER_PONG: return "PEER_PONG";
    // Reached through choice 15, whose code byte is free. The number is printed in decimal.
    default: return "code " + std::to_string(code);
    }
}

unsigned keyer_clock_ms(std::uint8_t p0) {
    // wait_ms searches this table and needs the 1 in it: some step must fit whatever time remains,
    // or its loop would not end.
    static constexpr unsigned steps[16] = {1, 3, 10, 30, 60, 100, 200, 400, 700, 1000, 2000, 4000, 8000, 15000, 30000, 99000};
    return steps[p0 % 16];
}

unsigned time_ms_of(std::uint8_t p0) {
    // Around the link's limits: its short tick (50), a keyed beat (250), the quick release
    // (800), the idle beat (1000), the keep-alive (2000), the handshake (3000).
    static constexpr unsigned steps[16] = {1, 10, 25, 50, 100, 250, 400, 700, 800, 850, 1000, 1500, 2000, 2900, 3000, 3100};
    return steps[p0 % 16];
}

// Packs the kind into bits 3 and 4 and the failure into the low three bits, as event_text unpacks
// them: wrong_key is 2, which gives 16, or 23 when the connection fails.
std::uint8_t connect_param(PeerKind kind, bool fails) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(kind) << 3) | (fails ? 7u : 0u));
}

// The events keep pointers into data, so the input must outlive the returned Sequence and stay
// unchanged while it is used. events and spans grow together, and the same index in both means the
// same event.
Sequence sequence_parse(const std::uint8_t* data, std::size_t size) {
    Sequence sequence{};
    for (std::size_t i = 0; i < shape_size; ++i) sequence.shape[i] = i < size ? data[i] : 0;
    // Starts after the shape even when the input is shorter than that. The loop then does not run,
    // so size - at cannot wrap around and the result has no events.
    std::size_t at = shape_size;
    while (at < size) {
        const std::size_t start = at;
        // The remainder makes every byte a valid opcode, so no input is rejected and Op::count
        // itself is not produced. Adding an opcode changes the divisor, and with it the meaning of
        // bytes at or above the old count.
        const Op op = static_cast<Op>(data[at++] % static_cast<std::uint8_t>(Op::count));
        const std::size_t wanted = params_wanted(op, data + at, size - at);
        // The last event is cut to what is left, so at never passes size. A packet with one byte
        // remaining gets size 1, and its p1 and p2 read as 0 through Event::param.
        const std::size_t taken = wanted < size - at ? wanted : size - at;
        sequence.events.push_back({op, data + at, taken});
        at += taken;
        // Unlike the size in Event, this length includes the opcode byte, so a span can be cut out
        // of the input as it stands.
        sequence.spans.push_back({start, at - start});
    }
    return sequence;
}

std::string shape_text(const std::uint8_t* shape) {
    static const char* const roles[4] = {"Converse", "ControlPoint", "RemoteSide", "RemoteSide"};
    static const char* const modes[4] = {"network off", "Client", "Server", "Server with IP Addr Override"};
    // Bits 0 and 1 pick the role, where 2 and 3 mean the same; bits 2 and 3 pick the mode, so
    // shape_client and shape_server set together give the fourth one.
    std::string text = std::string("station: ") + roles[shape[0] & 3] + ", " + modes[(shape[0] >> 2) & 3];
    if (shape[0] & shape_keyer_off) text += ", local keyer off";
    if (shape[0] & shape_letter_paddle) text += ", letter paddle";
    if (shape[0] & shape_pot_lock) text += ", pot lock";
    text += (shape[0] & shape_legacy_keyer) ? ", keyer version 19 (legacy)" : ", keyer version 23 (extended)";
    if (shape[3] & shape_keyer_holds_early) text += ", keyer holds above 8 bytes";
    if (shape[3] & shape_lonvar_remote) text += ", lonvar-remote (always RemoteSide)";
    if (shape[3] & shape_link_key) text += ", link key";
    for (int n = 1; n <= 6; ++n) {
        // Three bits per message, with M1 to M3 in shape[1] and M4 to M6 in shape[2]; the top two
        // bits of each byte are unused. shape[1] = 0x11 gives M1 preset 1, M2 preset 2 and M3
        // preset 0.
        const int preset = n <= 3 ? (shape[1] >> (3 * (n - 1))) & 7 : (shape[2] >> (3 * (n - 4))) & 7;
        if (preset != 0)
            text += ", M" + std::to_string(n) + " " +
                    quoted(reinterpret_cast<const std::uint8_t*>(message_presets[preset]), 64);
    }
    return text;
}

// Parameters are read through Event::param, so an event cut short by the end of the input is
// described with zeros in place of the absent bytes.
std::string event_text(const Event& e) {
    const std::uint8_t p0 = e.param(0), p1 = e.param(1), p2 = e.param(2);
    switch (e.op) {
    case Op::type_key: return "operator types " + character(p0);
    case Op::backspace: return "operator types Backspace";
    case Op::enter: return "operator types Enter";
    case Op::tune: return "operator clicks Tune";
    case Op::pause: return "operator clicks Pause";
    case Op::clear: return "operator clicks Clear";
    case Op::wpm_enter:
        return p0 < 200 ? "operator enters " + std::to_string(p0) + " in the WPM edit"
                        : "operator enters \"x" + std::to_string(p0) + "\" in the WPM edit";
    case Op::speed_arrow: {
        static const char* const codes[3] = {"up", "down", "end-of-scroll"};
        return std::string("operator clicks the speed arrow (") + codes[p0 % 3] + ")";
    }
    case Op::message_click: return "operator clicks M" + std::to_string(p0 % 6 + 1);
    case Op::message_edit:
        // Both the offset and the length are limited by the event's size: with fewer than two
        // parameter bytes the pointer stays within the event and the subtraction cannot wrap.
        return "operator saves M" + std::to_string(p0 % 6 + 1) + " as " +
               quoted(e.params + (e.size > 2 ? 2 : e.size), e.size > 2 ? e.size - 2 : 0);
    case Op::open_close: {
        std::string text = "operator clicks Open/Close";
        // Bits 3 and 4 set together take precedence over the answer in the low three bits: 0x1D
        // reports the port not opening, although its low bits are 5.
        if ((p0 & 0x18) == 0x18) return text + " (if opening: the COM port does not open)";
        switch (p0 & 7) {
        case 5: return text + " (if opening: the keyer does not answer)";
        case 6: return text + " (if opening: the keyer's echo is wrong)";
        case 7: return text + " (if opening: the keyer sends no version)";
        default: return text;
        }
    }
    case Op::exit: return "operator clicks Exit";
    case Op::message_text: {
        const std::size_t n = e.size > 3 ? e.size - 3 : 0;
        std::size_t length = 0;
        while (length < n && e.params[3 + length] != 0) ++length;
        // The number in brackets counts the characters before the first 0 byte, the same part that
        // quoted shows, and may be smaller than the length the event encodes.
        return "operator writes M" + std::to_string(p0 % 6 + 1) + " in the editor and saves it: " +
               quoted(e.params + (e.size > 3 ? 3 : e.size), n) + " (" + std::to_string(length) +
               (length == 1 ? " character)" : " characters)");
    }
    case Op::setup_done: return "operator opens Setup, changes settings (" + byte_list(e.params, e.size) + ") and clicks Done";
    case Op::setup_fields: {
        std::string text = "operator opens Setup (" + setup_probe_text(p1) + ")";
        const std::size_t changes = p0 % 32u;
        if (changes == 0) text += ", changes nothing";
        for (std::size_t i = 0; i < changes; ++i)
            text += ", " + setup_change_text(e.param(2 + 2 * i), e.param(3 + 2 * i), p1);
        return text + ((p0 & 0x20) ? " and clicks Cancel" : " and clicks Done");
    }
    case Op::setup_cancel: return "operator opens Setup and cancels it";
    case Op::paddles: {
        const char* const contacts[4] = {"open", "right closed", "left closed", "both closed"};
        return std::string("keyer paddles: ") + contacts[p0 & 3];
    }
    case Op::pot: return "keyer speed pot moves to " + std::to_string(p0 % 64);
    case Op::pushbutton: return "keyer pushbutton " + std::to_string(p0 % 4 + 1) + " pressed";
    case Op::pushbuttons_up: return "keyer pushbuttons released";
    case Op::break_in: return (p0 & 1) ? "keyer: the operator breaks in on the paddles" : "keyer: break-in ends";
    case Op::hold: return (p0 & 1) ? "keyer holds back queued bytes" : "keyer takes queued bytes again";
    case Op::wait: return (p0 & 1) ? "keyer wait on" : "keyer wait off";
    case Op::keyer_bytes: return "keyer sends raw bytes " + byte_list(e.params + 1, e.size > 0 ? e.size - 1 : 0);
    case Op::paddle_letters:
        return "operator keys " + quoted(e.params + 1, e.size > 0 ? e.size - 1 : 0) + " on the keyer's paddles";
    case Op::keyer_mute: return (p0 & 1) ? "keyer's bytes to the program are lost from now on" : "keyer's bytes arrive again";
    case Op::port_gone: return (p0 & 1) ? "the COM port vanishes" : "the COM port is back";
    case Op::connect: {
        // Tested before the kind, so a failing connection reads the same whichever kind bits 3 and
        // 4 hold.
        if (p0 % 8 == 7) return "the peer's connection fails";
        const char* const kinds[4] = {"", " (at a keyed station: a stranger without the key)",
                                      " (at a keyed station: a wrong key)", " (at a keyed station: it never answers)"};
        return std::string("the peer station connects") + kinds[(p0 >> 3) & 3];
    }
    case Op::disconnect: {
        const char* const how[3] = {"the peer closes the link", "a read finds the link closed", "a read fails (link reset)"};
        return how[p0 % 3];
    }
    case Op::packet: {
        const std::uint8_t code = packet_code_of(p0, p2);
        std::string text = "peer sends " + packet_code_name(code) + " " + std::to_string(p1);
        // The code alone cannot show this case, because choice 16 and an ordinary tune packet both
        // come back as PEER_TUNE.
        if ((p0 & 0x7F) % packet_code_choices == 16) text += " without the magic byte";
        if (code == PEER_LOAD_DEFAULTS) text += " (payload " + std::to_string(p2) + ")";
        if (p0 & 0x80) text += " (held back)";
        return text;
    }
    case Op::packet_bytes: return "peer sends stream bytes " + byte_list(e.params + 1, e.size > 0 ? e.size - 1 : 0) + " (held back)";
    case Op::arrive: return p0 == 0 ? "a read takes every held-back byte" : "a read takes " + std::to_string(p0) + " held-back bytes";
    case Op::keepalive: return std::to_string(p0 % 8 + 1) + " keep-alive tick(s)";
    case Op::second_station: return "a second station connects";
    case Op::send_trouble: {
        const char* const how[3] = {"the next send is refused", "the next send is torn", "sends work again"};
        return how[p0 % 3];
    }
    case Op::writer: return "writer loop turns " + std::to_string(p0 % 16 + 1) + " time(s)";
    case Op::reader: return "reader loop takes up to " + std::to_string(p0 % 16 + 1) + " byte(s)";
    case Op::player: return "message player steps " + std::to_string(p0 % 32 + 1) + " time(s)";
    case Op::keyer_clock: return "the keyer's clock moves on " + std::to_string(keyer_clock_ms(p0)) + " ms";
    case Op::settle: return "everything runs until quiet";
    case Op::extension: {
        std::string text = "peer sends PEER_EXTENSION ";
        // Bit 7 is the held-back flag here as well, so it is masked off before the kind is chosen:
        // 0x82 is a held paddle stamp, 2 after the mask.
        switch (static_cast<ExtensionChoice>((p0 & 0x7F) % static_cast<unsigned>(ExtensionChoice::count))) {
        case ExtensionChoice::announce:
            text += std::string("announce (") + ((p1 & 1) ? "quick release" : "no quick release") +
                    ((p1 & 2) ? ", timed paddle)" : ")");
            break;
        case ExtensionChoice::beat: text += (p1 & 1) ? "beat (keying)" : "beat (nothing keyed)"; break;
        case ExtensionChoice::paddle_stamp: {
            // Only three states exist here, unlike the four of the paddles event: a contacts value
            // of 3 wraps to open, not to both closed.
            const char* const contacts[3] = {"open", "right closed", "left closed"};
            text += std::string("paddle stamp: ") + contacts[p1 % 3] + ", made " + std::to_string(p2) + " ms ago";
            break;
        }
        case ExtensionChoice::clock_probe: text += "clock probe"; break;
        default: text += "link health"; break;
        }
        if (p0 & 0x80) text += " (held back)";
        return text;
    }
    case Op::time_ms: return std::to_string(time_ms_of(p0)) + " ms pass";
    case Op::relink: return "lonvar-remote's loop opens the link again (if it no longer stands)";
    case Op::stop_signal: {
        const char* const names[4] = {"SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT"};
        return std::string("lonvar-remote gets ") + names[p0 % 4];
    }
    case Op::count: break;
    }
    return "?";
}

SequenceWriter::SequenceWriter(std::uint8_t station, std::uint8_t messages_a, std::uint8_t messages_b,
                               std::uint8_t keyer)
    : bytes{station, messages_a, messages_b, keyer} {}

// The number of parameters is not checked against the opcode. It must match what params_wanted
// takes: Op::pot added without its byte would read the next event's opcode as the pot position.
SequenceWriter& SequenceWriter::add(Op op, std::initializer_list<std::uint8_t> params) {
    bytes.push_back(static_cast<std::uint8_t>(op));
    bytes.insert(bytes.end(), params.begin(), params.end());
    return *this;
}

// Writes the length in the form each opcode's reader expects. A text beyond the reader's range
// wraps to a shorter length, and the bytes left over are then parsed as events of their own.
SequenceWriter& SequenceWriter::add_text(Op op, std::uint8_t first, const std::string& text) {
    bytes.push_back(static_cast<std::uint8_t>(op));
    if (op == Op::message_edit) {
        bytes.push_back(first);
        // The reader takes this modulo 24, so the text may have at most 23 characters; 24 would be
        // read as an empty text.
        bytes.push_back(static_cast<std::uint8_t>(text.size()));
    } else if (op == Op::message_text) {
        bytes.push_back(first);
        bytes.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
        // The reader uses one bit of this byte, which limits the text to 511 characters.
        bytes.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    } else {
        // The reader adds 1 to the count, so the text must not be empty. It holds at most 4 bytes
        // for keyer_bytes and paddle_letters and 20 for packet_bytes. The first argument is not
        // written for these opcodes.
        bytes.push_back(static_cast<std::uint8_t>(text.size() - 1));
    }
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
}

SequenceWriter& SequenceWriter::add_setup(std::uint8_t probe,
                                          std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> changes,
                                          bool done) {
    bytes.push_back(static_cast<std::uint8_t>(Op::setup_fields));
    // Count and Cancel flag share this byte, so at most 31 changes fit: a 32nd would set bit 0x20
    // and leave a count of 0.
    bytes.push_back(static_cast<std::uint8_t>(changes.size() | (done ? 0 : 0x20)));
    bytes.push_back(probe);
    for (const auto& [field, value] : changes) {
        bytes.push_back(field);
        bytes.push_back(value);
    }
    return *this;
}

}  // namespace station_sequence

namespace station_sequence {

SequenceWriter& SequenceWriter::peer(std::uint8_t code, std::uint8_t value, std::uint8_t payload, bool held) {
    std::uint8_t selector = 15;  // any code: the payload byte names it
    for (std::uint8_t choice = 0; choice < 15; ++choice)
        if (packet_code_of(choice, 0) == code) selector = choice;
    // For a code outside the table the payload byte carries the code, so the caller's payload is
    // dropped. PEER_LOAD_DEFAULTS is in the table and keeps its payload.
    if (selector == 15) payload = code;
    return add(Op::packet, {static_cast<std::uint8_t>(selector | (held ? 0x80 : 0)), value, payload});
}

SequenceWriter& SequenceWriter::peer_keys(std::uint8_t code, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) peer(code, b);
    return *this;
}

SequenceWriter& SequenceWriter::announce(std::uint32_t flags) {
    // An extension event takes three parameter bytes, so the unused third one is written as 0 to
    // keep the next event in place.
    return add(Op::extension, {static_cast<std::uint8_t>(ExtensionChoice::announce), static_cast<std::uint8_t>(flags & 3), 0});
}

SequenceWriter& SequenceWriter::paddle_stamp(std::uint8_t contacts, std::uint8_t made_ms_ago, bool held) {
    const auto kind = static_cast<std::uint8_t>(static_cast<std::uint8_t>(ExtensionChoice::paddle_stamp) | (held ? 0x80 : 0));
    return add(Op::extension, {kind, contacts, made_ms_ago});
}

// Appends as many events as the time needs and none for 0. For 5000 ms it adds keyer_clock 4000
// and then time_ms 1000.
SequenceWriter& SequenceWriter::wait_ms(unsigned ms) {
    // The largest steps first, from either table: the sum is exact (both hold 1 ms).
    while (ms > 0) {
        unsigned best = 0;
        Op op = Op::time_ms;
        std::uint8_t param = 0;
        for (std::uint8_t p = 0; p < 16; ++p) {
            if (time_ms_of(p) <= ms && time_ms_of(p) > best) best = time_ms_of(p), op = Op::time_ms, param = p;
            // best may just have been raised by the line above, and the comparison is strict, so a
            // step length found in both tables is written as time_ms.
            if (keyer_clock_ms(p) <= ms && keyer_clock_ms(p) > best) best = keyer_clock_ms(p), op = Op::keyer_clock, param = p;
        }
        add(op, {param});
        ms -= best;
    }
    return *this;
}

}  // namespace station_sequence
