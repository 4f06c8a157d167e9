#pragma once
// SHA-256 and HMAC-SHA-256, the system's one hash: the ERP stand-in's password hashes, the
// signatures of page tokens and device cookies, the login throttle's keyed counters.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quellon::crypto {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    void update(std::string_view s) { update(s.data(), s.size()); }
    Digest finish();

private:
    void block(const uint8_t* p);
    uint32_t h_[8];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;
};

Digest sha256(std::string_view data);
Digest hmacSha256(std::string_view key, std::string_view message);

}  // namespace quellon::crypto
