#include "outside/webhost/client_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace quellon::webhost {

AddressBytes addressBytesV4(const std::array<uint8_t, 4>& v4) {
    AddressBytes a{};
    a[10] = a[11] = 0xff;
    std::copy(v4.begin(), v4.end(), a.begin() + 12);
    return a;
}

std::optional<AddressBytes> addressBytesOf(std::string_view address) {
    if (address.empty() || address.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string s(address);
    std::array<uint8_t, 4> v4{};
    if (inet_pton(AF_INET, s.c_str(), v4.data()) == 1) return addressBytesV4(v4);
    AddressBytes v6{};
    if (inet_pton(AF_INET6, s.c_str(), v6.data()) == 1) return v6;
    return std::nullopt;
}

ClientKey clientKey(const AddressBytes& address) {
    ClientKey k{address};
    const bool v4Mapped = std::all_of(address.begin(), address.begin() + 10, [](uint8_t b) { return b == 0; }) &&
                          address[10] == 0xff && address[11] == 0xff;
    if (!v4Mapped) std::fill(k.bytes.begin() + 8, k.bytes.end(), uint8_t{0});
    return k;
}

ClientKey clientKeyV4(const std::array<uint8_t, 4>& v4) { return ClientKey{addressBytesV4(v4)}; }

ClientKey clientKeyV6(const std::array<uint8_t, 16>& v6) { return clientKey(v6); }

std::optional<ClientKey> clientKeyOf(std::string_view address) {
    std::optional<AddressBytes> bytes = addressBytesOf(address);
    if (!bytes) return std::nullopt;
    return clientKey(*bytes);
}

void ClientTable::releaseIfUnused(const ClientKey& key) {
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.connections == 0 && it->second.sending == 0 && it->second.unread == 0)
        entries_.erase(it);
}

size_t ClientTable::Hash::operator()(const ClientKey& k) const {
    uint64_t hi, lo;
    std::memcpy(&hi, k.bytes.data(), 8);
    std::memcpy(&lo, k.bytes.data() + 8, 8);
    return std::hash<uint64_t>{}(lo ^ (hi * 0x9e3779b97f4a7c15ull));
}

}  // namespace quellon::webhost
