#pragma once
// Which client an address counts for, wherever clients are counted (connections, sessions,
// login tries): an IPv4 address is one client, an IPv6 address counts with its whole /64,
// which one subscriber gets to pick from at will. (An IPv4 address mapped into IPv6 stays
// one IPv4 client.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellon::os {

// An address as 16 bytes, IPv4 in its IPv6-mapped form: both ways of writing
// one IPv4 address are one address.
using AddressBytes = std::array<uint8_t, 16>;
AddressBytes addressBytesV4(const std::array<uint8_t, 4>& v4);
// nullopt when the text is no IP address.
std::optional<AddressBytes> addressBytesOf(std::string_view address);

struct ClientKey {
    std::array<uint8_t, 16> bytes{};
    bool operator==(const ClientKey&) const = default;
};
ClientKey clientKey(const AddressBytes& address);
ClientKey clientKeyV4(const std::array<uint8_t, 4>& v4);
ClientKey clientKeyV6(const std::array<uint8_t, 16>& v6);
// nullopt when the text is no IP address.
std::optional<ClientKey> clientKeyOf(std::string_view address);
// The client of an address as text, one text per client ("10.0.0.1", "2001:db8:1:2::/64");
// a text that is no IP address stands for itself.
std::string clientOf(std::string_view address);

}  // namespace quellon::os
