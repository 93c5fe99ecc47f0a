/*
 * Parses and prints the address the status page listens on, and picks each request's answer from
 * its method, path and header size. It opens no socket and keeps no state. A parse that fails
 * leaves the caller's StatusAddress as it was.
 */
#include "linux/rules/status_requests.h"

#include "peer/dotted_address.h"

#include <cstdlib>
#include <cstring>

bool status_address_parse(const char* text, StatusAddress* out) {
    if (std::strcmp(text, "off") == 0) {
        *out = StatusAddress{};
        out->on = false;
        return true;
    }
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr) return false;
    const std::string address(text, colon);
    const char* port = colon + 1;
    // Digits only and at most five of them, so strtol below cannot meet a sign, a space or an
    // overflow. 65536 gets through here and fails the range check.
    if (*port == 0 || std::strlen(port) > 5 || std::strspn(port, "0123456789") != std::strlen(port)) return false;
    const long number = std::strtol(port, nullptr, 10);
    StatusAddress parsed;
    if (number < 1 || number > 65535 || !dotted_address_parse(address.c_str(), &parsed.address)) return false;
    parsed.port = static_cast<unsigned>(number);
    *out = parsed;
    return true;
}

std::string status_address_text(const StatusAddress& address) {
    char dotted[16];
    dotted_address_format(address.address, dotted, sizeof dotted);
    return std::string(dotted) + ":" + std::to_string(address.port);
}

StatusRoute status_route(std::string_view method, std::string_view url, std::size_t header_bytes) {
    // Size is tested first, so oversized headers get 431 even on an unknown path. POST to an
    // unknown path gets 404, not 405.
    if (header_bytes > status_header_limit) return {431, StatusResource::none};
    StatusResource resource = StatusResource::none;
    if (url == "/") resource = StatusResource::page;
    else if (url == "/status.json") resource = StatusResource::json;
    else if (url == "/tx-log.csv") resource = StatusResource::tx_log;
    else if (url == "/events") resource = StatusResource::events;
    if (resource == StatusResource::none) return {404, resource};
    if (method != "GET" && method != "HEAD") return {405, StatusResource::none};
    return {200, resource};
}
