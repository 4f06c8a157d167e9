#include "outside/webhost/client_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace quellon::webhost {

ClientKey clientKeyV4(const std::array<uint8_t, 4>& v4) {
    ClientKey k;
    k.bytes[10] = k.bytes[11] = 0xff;
    std::copy(v4.begin(), v4.end(), k.bytes.begin() + 12);
    return k;
}

ClientKey clientKeyV6(const std::array<uint8_t, 16>& v6) { return ClientKey{v6}; }

std::optional<ClientKey> clientKeyOf(std::string_view address) {
    if (address.empty() || address.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string s(address);
    std::array<uint8_t, 4> v4{};
    if (inet_pton(AF_INET, s.c_str(), v4.data()) == 1) return clientKeyV4(v4);
    std::array<uint8_t, 16> v6{};
    if (inet_pton(AF_INET6, s.c_str(), v6.data()) == 1) return clientKeyV6(v6);
    return std::nullopt;
}

void ClientTable::releaseIfUnused(const ClientKey& key) {
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.connections == 0 && it->second.sending == 0) entries_.erase(it);
}

size_t ClientTable::Hash::operator()(const ClientKey& k) const {
    uint64_t hi, lo;
    std::memcpy(&hi, k.bytes.data(), 8);
    std::memcpy(&lo, k.bytes.data() + 8, 8);
    return std::hash<uint64_t>{}(lo ^ (hi * 0x9e3779b97f4a7c15ull));
}

}  // namespace quellon::webhost
