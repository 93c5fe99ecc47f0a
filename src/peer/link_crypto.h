// The cryptography the authenticated link needs, from the platform: HMAC-SHA-256 and
// random bytes. The station code builds its construction from these two and nothing
// hand-made; each front end supplies them (libsodium on Linux, CNG on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

inline constexpr std::size_t link_hmac_size = 32;

struct LinkBytes {
    const std::uint8_t* data;
    std::size_t size;
};

// Whether the primitives are there. False on a Windows without CNG (bcrypt.dll, Vista
// and later): a station with a key then does not link at all.
bool link_crypto_ready();

// A short text saying why not, for the start-up message; empty when ready.
const char* link_crypto_missing();

// `size` bytes from the system's cryptographic random source; false when it failed.
bool link_random(std::uint8_t* out, std::size_t size);

// HMAC-SHA-256 over the concatenation of `parts`, keyed with `key`; false on failure.
// Overwrite `size` bytes with zeros by a call the compiler may not leave out (libsodium's
// sodium_memzero, Windows' SecureZeroMemory): for every copy of a key or a secret.
void link_wipe(void* bytes, std::size_t size);

bool link_hmac_sha256(const std::uint8_t* key, std::size_t key_size, std::initializer_list<LinkBytes> parts,
                      std::uint8_t (&out)[link_hmac_size]);
