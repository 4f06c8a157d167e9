#pragma once
// Passwords of ERP users are kept only as PBKDF2-HMAC-SHA-256 of a random salt.
#include <cstdint>
#include <string>
#include <string_view>

namespace quellon::erp {

struct PasswordHash {
    std::string salt;  // 16 random bytes
    std::string hash;  // 32 bytes
    int32_t iterations = 0;

    static PasswordHash create(std::string_view password, int32_t iterations = 20000);
    bool matches(std::string_view password) const;  // constant time in the hash
};

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int32_t iterations);

}  // namespace quellon::erp
