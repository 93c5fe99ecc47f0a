// The link's cryptography on Windows: CNG (bcrypt.dll), found at run time. Windows 2000,
// XP and Server 2003, which the program still runs on, have no bcrypt.dll: there the
// program starts as before, and a station with a link key says at start-up that it
// cannot link, rather than link unauthenticated. Nothing is shipped beside the exe.
#include "peer/link_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace {

using OpenProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using GetProperty = NTSTATUS(WINAPI*)(BCRYPT_HANDLE, LPCWSTR, PUCHAR, ULONG, ULONG*, ULONG);
using CreateHash = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashData = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// The entry points and handles that load() collects. ready turns true only after each function,
// both providers and the object size are in place, so callers test it before using a pointer or
// handle; otherwise missing holds the reason.
struct Cng {
    bool ready = false;
    const char* missing = "";
    OpenProvider open_provider = nullptr;
    GetProperty get_property = nullptr;
    CreateHash create_hash = nullptr;
    HashData hash_data = nullptr;
    FinishHash finish_hash = nullptr;
    DestroyHash destroy_hash = nullptr;
    GenRandom gen_random = nullptr;
    BCRYPT_ALG_HANDLE hmac = nullptr;
    BCRYPT_ALG_HANDLE rng = nullptr;
    ULONG object_size = 0;
};

// Looks up one export and casts it to the pointer type of the field it fills; false means the
// library does not have it, and the field is then null.
template <typename F>
bool find(HMODULE library, const char* name, F* out) {
    *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return *out != nullptr;
}

Cng load() {
    Cng cng;
    // Only from the system folder: never a bcrypt.dll planted beside the exe.
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // The 12 is the 11 characters of "\bcrypt.dll" and the closing zero: a length of 247 passes
    // and fills 259 of the 260 bytes, 248 is refused. A too small buffer makes the call return the
    // size it needs, which this test refuses as well.
    if (length == 0 || length + 12 >= MAX_PATH) {
        cng.missing = "the system folder could not be found";
        return cng;
    }
    lstrcatA(path, "\\bcrypt.dll");
    const HMODULE library = LoadLibraryA(path);
    if (library == nullptr) {
        cng.missing = "this Windows has no CNG (bcrypt.dll, Windows Vista and later)";
        return cng;
    }
    if (!find(library, "BCryptOpenAlgorithmProvider", &cng.open_provider) ||
        !find(library, "BCryptGetProperty", &cng.get_property) || !find(library, "BCryptCreateHash", &cng.create_hash) ||
        !find(library, "BCryptHashData", &cng.hash_data) || !find(library, "BCryptFinishHash", &cng.finish_hash) ||
        !find(library, "BCryptDestroyHash", &cng.destroy_hash) || !find(library, "BCryptGenRandom", &cng.gen_random)) {
        cng.missing = "this Windows's CNG (bcrypt.dll) lacks a function the link needs";
        return cng;
    }
    // The HMAC flag is what lets create_hash take a key on this provider; without it the hashes
    // would be plain SHA-256.
    if (cng.open_provider(&cng.hmac, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0 ||
        cng.open_provider(&cng.rng, BCRYPT_RNG_ALGORITHM, nullptr, 0) != 0) {
        cng.missing = "this Windows's CNG has no HMAC-SHA-256 or random source";
        return cng;
    }
    ULONG got = 0;
    if (cng.get_property(cng.hmac, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&cng.object_size),
                         sizeof cng.object_size, &got, 0) != 0) {
        cng.missing = "this Windows's CNG does not give its hash object size";
        return cng;
    }
    cng.ready = true;
    return cng;
}

// The first call runs load(), and its result, failure included, is kept until the program ends.
// C++ makes this initialisation safe when several threads arrive at once.
Cng& cng() {
    static Cng loaded = load();
    return loaded;
}

}  // namespace

bool link_crypto_ready() { return cng().ready; }

const char* link_crypto_missing() { return cng().missing; }

// SecureZeroMemory, since a plain memset of memory that is not read again may be optimised away.
void link_wipe(void* bytes, std::size_t size) { SecureZeroMemory(bytes, size); }

// On false the contents of out must not be used as random bytes.
bool link_random(std::uint8_t* out, std::size_t size) {
    Cng& c = cng();
    return c.ready && c.gen_random(c.rng, out, static_cast<ULONG>(size), 0) == 0;
}

// The parts are hashed in order as one run of bytes, so "ab", "c" gives the same result as "a",
// "bc". out holds a valid code only when this returns true.
bool link_hmac_sha256(const std::uint8_t* key, std::size_t key_size, std::initializer_list<LinkBytes> parts,
                      std::uint8_t (&out)[link_hmac_size]) {
    Cng& c = cng();
    if (!c.ready) return false;
    // Windows Vista wants the hash object's memory from the caller.
    std::vector<UCHAR> object(c.object_size);
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (c.create_hash(c.hmac, &hash, object.data(), c.object_size, const_cast<PUCHAR>(key),
                      static_cast<ULONG>(key_size), 0) != 0)
        return false;
    bool done = true;
    // Empty parts are skipped, so their data pointer is never passed on. A failure only clears
    // done, so the clean-up below still runs.
    for (const LinkBytes& part : parts)
        if (part.size != 0 &&
            c.hash_data(hash, const_cast<PUCHAR>(part.data), static_cast<ULONG>(part.size), 0) != 0)
            done = false;
    if (done && c.finish_hash(hash, out, link_hmac_size, 0) != 0) done = false;
    // Destroyed before the wipe, because the hash works inside object's memory until then; that
    // memory held state derived from the key.
    c.destroy_hash(hash);
    SecureZeroMemory(object.data(), object.size());
    return done;
}
