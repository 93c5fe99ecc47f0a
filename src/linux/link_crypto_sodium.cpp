// The link's cryptography on Linux: libsodium (Debian's libsodium-dev), linked statically.
#include "peer/link_crypto.h"

#include <sodium.h>

namespace {

// Random bytes and HMACs are given only once libsodium has started: the first call here runs
// sodium_init, and its result is kept, so a failure lasts for the whole run.
bool started() {
    // sodium_init returns 1 when the library was already initialised, which counts as success too.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool link_crypto_ready() { return started(); }

const char* link_crypto_missing() { return started() ? "" : "libsodium could not start"; }

void link_wipe(void* bytes, std::size_t size) { sodium_memzero(bytes, size); }

bool link_random(std::uint8_t* out, std::size_t size) {
    if (!started()) return false;
    randombytes_buf(out, size);
    return true;
}

// The parts are hashed as one run of bytes, so "ab" then "c" gives the same result as "abc".
bool link_hmac_sha256(const std::uint8_t* key, std::size_t key_size, std::initializer_list<LinkBytes> parts,
                      std::uint8_t (&out)[link_hmac_size]) {
    if (!started()) return false;
    crypto_auth_hmacsha256_state state;
    if (crypto_auth_hmacsha256_init(&state, key, key_size) != 0) return false;
    for (const LinkBytes& part : parts)
        if (part.size != 0 && crypto_auth_hmacsha256_update(&state, part.data, part.size) != 0) return false;
    const bool done = crypto_auth_hmacsha256_final(&state, out) == 0;
    sodium_memzero(&state, sizeof state);
    return done;
}
