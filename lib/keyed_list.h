#pragma once
// The ordered key list shared by the hash table and the field table: entries
// in insertion order, each pairing a key with a value slot. A key is matched
// by its text before the first "=", without regard to case; the first
// matching entry wins. An index by that prefix keeps lookups constant-time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text/casefold.h"

class KeyedList {
public:
    struct Entry {
        std::string key;
        int32_t slot;
        uint64_t serial;
    };

    static std::string_view prefixOf(std::string_view key) {
        size_t eq = key.find('=');
        return eq == std::string_view::npos ? key : key.substr(0, eq);
    }

    int32_t count() const { return static_cast<int32_t>(entries_.size()); }
    bool validPosition(int32_t pos) const { return pos >= 0 && pos < count(); }
    const Entry& at(int32_t pos) const { return entries_[static_cast<size_t>(pos)]; }

    // The slot of the first entry whose key prefix equals the given key.
    std::optional<int32_t> findSlot(std::string_view key) const {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        return it->second.first.slot;
    }
    // findSlot, else appends the key with the slot newSlot() gives: one
    // lookup where the key is its own prefix (large tables are cache-bound).
    template <class NewSlot>
    std::pair<int32_t, bool> findOrAppend(std::string key, NewSlot newSlot) {
        if (key.find('=') != std::string::npos) {
            if (auto slot = findSlot(key)) return {*slot, false};
            int32_t slot = newSlot();
            append(std::move(key), slot);
            return {slot, true};
        }
        auto [it, fresh] = index_.try_emplace(key);
        if (!fresh) return {it->second.first.slot, false};
        int32_t slot = newSlot();
        it->second.first = {nextSerial_, slot};
        entries_.push_back({std::move(key), slot, nextSerial_++});
        return {slot, true};
    }
    void reserve(size_t n) {
        entries_.reserve(n);
        index_.reserve(n);
    }
    // The position of that entry, or -1.
    int32_t findPosition(std::string_view key) const;

    void append(std::string key, int32_t slot);
    void removeAt(int32_t pos);
    void clear() {
        entries_.clear();
        index_.clear();
    }

private:
    struct Ref {
        uint64_t serial;
        int32_t slot;
    };
    // The entries of one prefix in insertion order (which is also position
    // order); a second entry of a prefix is rare, so only it allocates.
    struct Refs {
        Ref first;
        std::vector<Ref> more;
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, Refs, quellon::text::IHash, quellon::text::IEqual> index_;
    uint64_t nextSerial_ = 0;
};
