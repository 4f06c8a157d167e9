#pragma once
// What each client address holds of the web host, so that one address cannot
// take every connection: its connections, those of them that wait for a
// request header (the first to make room when the address is at its bound),
// and its requests still arriving. Guarded by the host's mutex.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "outside/webhost/idle_queue.h"

namespace quellon::webhost {

// An address as 16 bytes, IPv4 in its IPv6-mapped form: both ways of writing
// one IPv4 address are one client.
struct ClientKey {
    std::array<uint8_t, 16> bytes{};
    bool operator==(const ClientKey&) const = default;
};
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
