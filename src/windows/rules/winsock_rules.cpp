/*
 * Turns Winsock's error codes and event bits into the link's own, and a set of link events into
 * the mask for WSAAsyncSelect. One table serves both directions of the event translation, and
 * failed calls and socket notifications share one error mapping.
 */
#include "windows/rules/winsock_rules.h"

#include <cstdio>

namespace {

// Winsock's codes that the link tells apart.
constexpr int wsa_would_block = 10035;     // WSAEWOULDBLOCK
constexpr int wsa_host_not_found = 11001;  // WSAHOST_NOT_FOUND
constexpr int wsa_no_data = 11004;         // WSANO_DATA

// WSAAsyncSelect's event bits, paired with the link's events.
struct EventBit {
    NetEvent event;
    long fd_bit;
};
constexpr EventBit event_bits[] = {
    {net_event_read, 0x01},     // FD_READ
    {net_event_accept, 0x08},   // FD_ACCEPT
    {net_event_connect, 0x10},  // FD_CONNECT
    {net_event_close, 0x20},    // FD_CLOSE
};

NetError error_of(int code) {
    switch (code) {
    case 0: return net_ok;
    case wsa_would_block: return net_error_would_block;
    case wsa_host_not_found: return net_error_host_not_found;
    case wsa_no_data: return net_error_no_data;
    default: return net_error_other;
    }
}

}  // namespace

// The number is kept as text because the kind alone loses it: 10061 becomes net_error_other with
// "10061".
NetFailure winsock_failure(int code) {
    NetFailure failure;
    failure.error = error_of(code);
    std::snprintf(failure.code, sizeof failure.code, "%d", code);
    return failure;
}

// Read and close together give 0x21. An event without a row adds no bit.
long winsock_event_mask(NetEvents events) {
    long mask = 0;
    for (const EventBit& bit : event_bits)
        if ((events & bit.event) != 0) mask |= bit.fd_bit;
    return mask;
}

// The low half holds the event, the high half the error: 0x274D0010 is a connect that failed with
// 10061. The event is compared whole, so two bits at once match no row.
WinsockNotice winsock_notice(std::uint32_t event_word) {
    WinsockNotice notice;
    const long fd_bit = static_cast<long>(event_word & 0xFFFF);
    for (const EventBit& bit : event_bits)
        if (bit.fd_bit == fd_bit) {
            notice.known = true;
            notice.event = bit.event;
        }
    notice.error = error_of(static_cast<int>(event_word >> 16));
    return notice;
}
