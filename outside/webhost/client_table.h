#pragma once
// What each client holds of the web host, so that one client cannot take
// every connection: its connections, those of them that wait for a request
// header (the first to make room when the client is at its bound), its
// requests still arriving and the bytes of its answers it has not read yet.
// Guarded by the host's mutex.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "outside/webhost/idle_queue.h"

namespace quellon::webhost {

// An address as 16 bytes, IPv4 in its IPv6-mapped form: both ways of writing
// one IPv4 address are one address.
using AddressBytes = std::array<uint8_t, 16>;
AddressBytes addressBytesV4(const std::array<uint8_t, 4>& v4);
// nullopt when the text is no IP address.
std::optional<AddressBytes> addressBytesOf(std::string_view address);

// The client an address counts for: an IPv4 address is one client, an IPv6
// address counts with its whole /64, which one subscriber gets to pick from
// at will. (An IPv4 address mapped into IPv6 stays one IPv4 client.)
struct ClientKey {
    std::array<uint8_t, 16> bytes{};
    bool operator==(const ClientKey&) const = default;
};
ClientKey clientKey(const AddressBytes& address);
ClientKey clientKeyV4(const std::array<uint8_t, 4>& v4);
ClientKey clientKeyV6(const std::array<uint8_t, 16>& v6);
// nullopt when the text is no IP address.
std::optional<ClientKey> clientKeyOf(std::string_view address);

struct SameClient;

struct ClientEntry {
    unsigned connections = 0;
    // Connections that made room for a newer one and are being closed.
    unsigned evicting = 0;
    // Requests whose first bytes came and that are not whole yet.
    unsigned sending = 0;
    // Bytes of answers handed to its connections that they could not send yet.
    uint64_t unread = 0;
    IdleQueue<SameClient> waiting;
};

class ClientTable {
public:
    // The client's entry, made when it has none; it stays where it is until
    // release finds it unused.
    ClientEntry& at(const ClientKey& key) { return entries_[key]; }
    void releaseIfUnused(const ClientKey& key);
    size_t size() const { return entries_.size(); }

private:
    struct Hash {
        size_t operator()(const ClientKey& k) const;
    };
    std::unordered_map<ClientKey, ClientEntry, Hash> entries_;
};

}  // namespace quellon::webhost
