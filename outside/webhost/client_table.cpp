/*
 * Looks up and drops entries of clients that hold nothing, and hashes keys.
 */
#include "outside/webhost/client_table.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quellon::webhost {

void ClientTable::releaseIfUnused(const ClientKey& key) {
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.connections == 0 && it->second.sending == 0 && it->second.unread == 0)
        entries_.erase(it);
}

size_t ClientTable::Hash::operator()(const ClientKey& k) const {
    uint64_t hi, lo;
    std::memcpy(&hi, k.bytes.data(), 8);
    std::memcpy(&lo, k.bytes.data() + 8, 8);
    // Multiplying one half first keeps a key with two equal halves from hashing to zero under the
    // xor.
    return std::hash<uint64_t>{}(lo ^ (hi * 0x9e3779b97f4a7c15ull));
}

}  // namespace quellon::webhost
