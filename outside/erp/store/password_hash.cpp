/*
 * Derives a 32-byte key from password and salt by repeated HMAC-SHA-256; creating and checking a
 * stored hash both go through that one function. Salt and iteration count are kept beside the
 * hash, so a check repeats exactly the derivation that made it.
 */
#include "password_hash.h"

#include <sys/random.h>

#include <cerrno>

#include "errors.h"
#include "platform/crypto/sha256.h"

namespace quellon::erp {

using crypto::Digest;
using crypto::hmacSha256;

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int32_t iterations) {
    // One output block is all a 32-byte hash needs.
    std::string first(salt);
    // Block number 1 as four big-endian bytes; the explicit length keeps the zero bytes that a C
    // string would lose.
    first += std::string("\0\0\0\1", 4);
    Digest u = hmacSha256(password, first);
    Digest t = u;
    for (int32_t i = 1; i < iterations; ++i) {
        u = hmacSha256(password, std::string_view(reinterpret_cast<const char*>(u.data()), u.size()));
        for (size_t k = 0; k < t.size(); ++k) t[k] ^= u[k];
    }
    return std::string(reinterpret_cast<const char*>(t.data()), t.size());
}

PasswordHash PasswordHash::create(std::string_view password, int32_t iterations) {
    PasswordHash h;
    h.salt.resize(16);
    size_t got = 0;
    while (got < h.salt.size()) {
        // A call may give fewer bytes than asked for, so each round fills on from got.
        ssize_t n = getrandom(h.salt.data() + got, h.salt.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ErpError(ErrorCode::Storage, "no random bytes for a password salt");
        }
        got += static_cast<size_t>(n);
    }
    h.iterations = iterations;
    h.hash = pbkdf2Sha256(password, h.salt, iterations);
    return h;
}

bool PasswordHash::matches(std::string_view password) const {
    if (iterations <= 0) return false;
    std::string candidate = pbkdf2Sha256(password, salt, iterations);
    if (candidate.size() != hash.size()) return false;
    unsigned char diff = 0;
    // Gathers differences over all bytes, so the time taken does not tell where the first one
    // lies.
    for (size_t i = 0; i < hash.size(); ++i) diff |= static_cast<unsigned char>(candidate[i] ^ hash[i]);
    return diff == 0;
}

}  // namespace quellon::erp
