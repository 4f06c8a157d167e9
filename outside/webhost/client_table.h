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
#include "platform/os/client_address.h"

namespace quellon::webhost {

using os::AddressBytes;
using os::addressBytesOf;
using os::addressBytesV4;
using os::ClientKey;
using os::clientKey;
using os::clientKeyOf;
using os::clientKeyV4;
using os::clientKeyV6;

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
