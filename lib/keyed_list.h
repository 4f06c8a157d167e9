#pragma once
// The ordered key list shared by the hash table and the field table: entries
// in insertion order, each pairing a key with a value slot. A key is matched
// by its text before the first "=", without regard to case; the first
// matching entry wins. An index by that prefix keeps lookups constant-time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <deque>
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
        uint32_t place = find(key, hashOf(key));
        if (places_.empty() || places_[place].group == 0) return std::nullopt;
        return groups_[places_[place].group - 1].slot;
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
        uint32_t place = findForInsert(key, hash);
        if (places_[place].group != 0) return {groups_[places_[place].group - 1].slot, false};
        int32_t slot = newSlot();
        uint64_t serial = nextSerial_++;
        places_[place] = {hash, newGroup(key, serial, slot)};
        entries_.push_back({std::string(key), slot, serial});
        return {slot, true};
    }
    void reserve(size_t n);
    // The position of that entry, or -1.
    int32_t findPosition(std::string_view key) const;

    void append(std::string key, int32_t slot);
    void removeAt(int32_t pos);
    void clear();

private:
    struct Ref {
        uint64_t serial;
        int32_t slot;
    };
    // The entries of one prefix in insertion order (which is also position
    // order): the first here, the later ones (rare) in more_.
    struct Group {
        std::string prefix;
        uint64_t serial;
        int32_t slot;
        bool hasMore;
    };
    // A place of the open-addressed index: the prefix's hash and its group's
    // number + 1 (0: free). Eight bytes, so a probe costs one cache line.
    struct Place {
        uint32_t hash;
        uint32_t group;
    };

    static uint32_t hashOf(std::string_view prefix) {
        uint64_t h = quellon::text::IHash{}(prefix);
        return static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
    }
    uint32_t mask() const { return static_cast<uint32_t>(places_.size() - 1); }
    // The place holding the prefix, else the free place where probing stopped
    // (places_ must not be empty).
    uint32_t find(std::string_view prefix, uint32_t hash) const {
        if (places_.empty()) return 0;
        for (uint32_t i = hash & mask();; i = (i + 1) & mask()) {
            const Place& p = places_[i];
            if (p.group == 0) return i;
            if (p.hash == hash && quellon::text::iequals(groups_[p.group - 1].prefix, prefix)) return i;
        }
    }
    // find, after making room for one more group.
    uint32_t findForInsert(std::string_view prefix, uint32_t hash) {
        if ((liveGroups_ + 1) * 2 > places_.size()) grow(liveGroups_ + 1);
        return find(prefix, hash);
    }
    uint32_t newGroup(std::string_view prefix, uint64_t serial, int32_t slot);
    void grow(size_t groups);
    void erasePlace(uint32_t place);

    std::deque<Entry> entries_;  // grows without moving what it holds
    std::deque<Group> groups_;
    std::vector<uint32_t> freeGroups_;  // numbers of groups whose prefix has no entry left
    std::unordered_map<uint32_t, std::vector<Ref>> more_;  // by group number
    std::vector<Place> places_;                             // a power of two, at most half full
    size_t liveGroups_ = 0;
    uint64_t nextSerial_ = 0;
};
