/*
 * Turns an address, given as text or bytes, into one 16-byte form and cuts that down to the part a
 * client is counted by. Text goes through addressBytesOf to clientKey, which decides what is kept.
 * clientOf prints the resulting key, so addresses with the same key get the same text.
 */
#include "platform/os/client_address.h"

#include <arpa/inet.h>

#include <algorithm>

namespace quellon::os {

AddressBytes addressBytesV4(const std::array<uint8_t, 4>& v4) {
    AddressBytes a{};
    a[10] = a[11] = 0xff;
    std::copy(v4.begin(), v4.end(), a.begin() + 12);
    return a;
}

std::optional<AddressBytes> addressBytesOf(std::string_view address) {
    if (address.empty() || address.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton wants a terminated string, which a string_view does not promise.
    const std::string s(address);
    std::array<uint8_t, 4> v4{};
    if (inet_pton(AF_INET, s.c_str(), v4.data()) == 1) return addressBytesV4(v4);
    AddressBytes v6{};
    if (inet_pton(AF_INET6, s.c_str(), v6.data()) == 1) return v6;
    return std::nullopt;
}

namespace {
bool v4Mapped(const AddressBytes& a) {
    return std::all_of(a.begin(), a.begin() + 10, [](uint8_t b) { return b == 0; }) && a[10] == 0xff && a[11] == 0xff;
}
}  // namespace

ClientKey clientKey(const AddressBytes& address) {
    ClientKey k{address};
    // Without the exception every IPv4 address would end up with the key ::, since its first eight
    // bytes are zero and its own four would be cleared. 2001:db8:1:2:aaaa::1 becomes
    // 2001:db8:1:2::.
    if (!v4Mapped(address)) std::fill(k.bytes.begin() + 8, k.bytes.end(), uint8_t{0});
    return k;
}

ClientKey clientKeyV4(const std::array<uint8_t, 4>& v4) { return ClientKey{addressBytesV4(v4)}; }

ClientKey clientKeyV6(const std::array<uint8_t, 16>& v6) { return clientKey(v6); }

std::optional<ClientKey> clientKeyOf(std::string_view address) {
    std::optional<AddressBytes> bytes = addressBytesOf(address);
    if (!bytes) return std::nullopt;
    return clientKey(*bytes);
}

std::string clientOf(std::string_view address) {
    const std::optional<ClientKey> key = clientKeyOf(address);
    if (!key) return std::string(address);
    char text[INET6_ADDRSTRLEN] = {};
    if (v4Mapped(key->bytes)) {
        inet_ntop(AF_INET, key->bytes.data() + 12, text, sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, key->bytes.data(), text, sizeof text);
    return std::string(text) + "/64";
}

}  // namespace quellon::os
