// The status page's rules: where it listens (--status), and what each request gets.
// The page is read-only: nothing a request asks can key the transmitter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr unsigned status_default_port = 3891;

struct StatusAddress {
    bool on = true;
    std::uint32_t address = 0x0100007F;  // network order: 127.0.0.1, this box only
    unsigned port = status_default_port;
};

// "ADDRESS:PORT" (an IPv4 address, a port of 1 to 65535) or "off"; false when it is neither.
bool status_address_parse(const char* text, StatusAddress* out);
// "127.0.0.1:3891", as messages name it.
std::string status_address_text(const StatusAddress& address);

// The request headers one request may carry, name and value bytes together; more is
// answered 431 and read no further.
inline constexpr std::size_t status_header_limit = 8192;

enum class StatusResource { none, page, json, tx_log, events };

struct StatusRoute {
    int code;                 // 200, 404, 405 or 431
    StatusResource resource;  // with 200: what is served
};

// The answer to METHOD URL with `header_bytes` of headers: GET and HEAD of the four
// paths are served, another method of them gets 405, any other path 404.
StatusRoute status_route(std::string_view method, std::string_view url, std::size_t header_bytes);
