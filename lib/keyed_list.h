#pragma once
// The ordered key list shared by the hash table and the field table: entries
// in insertion order, each pairing a key with a value slot. A key is matched
// by its text before the first "=", without regard to case; the first
// matching entry wins. An index by that prefix keeps lookups constant-time.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/casefold.h"

class KeyedList {
public:
    struct Entry {
        std::string key;
        int32_t slot;
    };

    static std::string_view prefixOf(std::string_view key) {
        size_t eq = key.find('=');
        return eq == std::string_view::npos ? key : key.substr(0, eq);
    }

    int32_t count() const { return static_cast<int32_t>(entries_.size()); }
    bool validPosition(int32_t pos) const { return pos >= 0 && pos < count(); }
    const Entry& at(int32_t pos) const { return entries_[static_cast<size_t>(pos)]; }

    // The position of the first entry whose key prefix equals the given key, or -1.
    int32_t findPosition(std::string_view key) const {
        if (places_.empty()) return -1;
        const Place& p = places_[find(key, hashOf(key))];
        return p.used() ? p.position() : -1;
    }
    // That entry's slot.
    std::optional<int32_t> findSlot(std::string_view key) const {
        int32_t pos = findPosition(key);
        if (pos < 0) return std::nullopt;
        return at(pos).slot;
    }
    // findSlot, else appends the key with the slot newSlot() gives: one
    // lookup where the key is its own prefix (large tables are cache-bound).
    template <class NewSlot>
    std::pair<int32_t, bool> findOrAppend(std::string_view key, NewSlot newSlot) {
        if (key.find('=') != std::string_view::npos) {
            if (auto slot = findSlot(key)) return {*slot, false};
            int32_t slot = newSlot();
            append(std::string(key), slot);
            return {slot, true};
        }
        uint32_t hash = hashOf(key);
        Place& p = places_[findForInsert(key, hash)];
        if (p.used()) return {at(p.position()).slot, false};
        int32_t slot = newSlot();
        p = {hash, static_cast<uint32_t>(entries_.size()) + 1};
        ++usedPlaces_;
        entries_.push_back({std::string(key), slot});
        return {slot, true};
    }
    void reserve(size_t n) { grow(n); }

    void append(std::string key, int32_t slot);
    void removeAt(int32_t pos);
    void clear();

private:
    // A place of the open-addressed index: a prefix's hash and the position
    // of its first entry, eight bytes, so a probe costs one cache line and
    // the key is read from the entry itself.
    struct Place {
        uint32_t hash;
        uint32_t word;  // 0: free; else the position + 1, and in the top bit: later entries share the prefix
        static constexpr uint32_t moreBit = 0x80000000u;
        bool used() const { return word != 0; }
        int32_t position() const { return static_cast<int32_t>(word & ~moreBit) - 1; }
        bool more() const { return (word & moreBit) != 0; }
    };

    static uint32_t hashOf(std::string_view prefix) {
        uint64_t h = quellon::text::IHash{}(prefix);
        return static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
    }
    uint32_t mask() const { return static_cast<uint32_t>(places_.size() - 1); }
    bool holds(const Place& p, std::string_view prefix, uint32_t hash) const {
        return p.hash == hash && quellon::text::iequals(prefixOf(at(p.position()).key), prefix);
    }
    // The place holding the prefix, else the free place where probing stopped
    // (places_ must not be empty).
    uint32_t find(std::string_view prefix, uint32_t hash) const {
        for (uint32_t i = hash & mask();; i = (i + 1) & mask()) {
            const Place& p = places_[i];
            if (!p.used() || holds(p, prefix, hash)) return i;
        }
    }
    // find, after making room for one more prefix.
    uint32_t findForInsert(std::string_view prefix, uint32_t hash) {
        if ((usedPlaces_ + 1) * 2 > places_.size()) grow(usedPlaces_ + 1);
        return find(prefix, hash);
    }
    void grow(size_t prefixes);
    void erasePlace(uint32_t place);

    std::deque<Entry> entries_;  // grows without moving what it holds
    std::vector<Place> places_;  // a power of two, at most half used
    size_t usedPlaces_ = 0;
};
