#pragma once
// The ordered key list shared by the hash table and the field table: entries
// in insertion order, each pairing a key with a value slot. A key is matched
// by its text before the first "=", without regard to case; the first
// matching entry wins. An index by that prefix keeps lookups constant-time
// once a list outgrows a few entries; a smaller one is scanned, which costs
// less than hashing and spares the index, and a session keeps hundreds.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/text/casefold.h"

// Room for more elements, growing at least by doubling as push_back would.
template <class Vector>
void reserveMore(Vector& v, size_t more) {
    size_t need = v.size() + more;
    if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

class KeyedList {
public:
    static std::string_view prefixOf(std::string_view key) {
        size_t eq = key.find('=');
        return eq == std::string_view::npos ? key : key.substr(0, eq);
    }

    int32_t count() const { return static_cast<int32_t>(entries_.size()); }
    bool validPosition(int32_t pos) const { return pos >= 0 && pos < count(); }
    std::string_view key(int32_t pos) const {
        const Entry& e = entries_[static_cast<size_t>(pos)];
        return {reinterpret_cast<const char*>(keys_.data()) + e.offset, e.length};
    }
    int32_t slot(int32_t pos) const { return entries_[static_cast<size_t>(pos)].slot; }

    // The position of the first entry whose key prefix equals the given key, or -1.
    int32_t findPosition(std::string_view key) const {
        if (places_.empty()) return scan(key);
        const Place& p = places_[find(key, hashOf(key))];
        return p.used() ? p.position() : -1;
    }
    // That entry's slot.
    std::optional<int32_t> findSlot(std::string_view key) const {
        int32_t pos = findPosition(key);
        if (pos < 0) return std::nullopt;
        return slot(pos);
    }
    // findSlot of the key at pos (valid): while no two entries ever shared a
    // prefix, an entry whose key is its own prefix is the first of it.
    std::optional<int32_t> findSlotOfKeyAt(int32_t pos) const {
        std::string_view k = key(pos);
        if (!shared_ && k.find('=') == std::string_view::npos) return slot(pos);
        return findSlot(k);
    }
    // findSlot, else appends the key with the slot newSlot() gives: one
    // lookup where the key is its own prefix (large tables are cache-bound).
    template <class NewSlot>
    std::pair<int32_t, bool> findOrAppend(std::string_view key, NewSlot newSlot) {
        if (key.find('=') != std::string_view::npos) {
            if (auto found = findSlot(key)) return {*found, false};
            int32_t s = newSlot();
            append(key, s);
            return {s, true};
        }
        if (places_.empty() && entries_.size() < scannedEntries) {
            int32_t pos = scan(key);
            if (pos >= 0) return {slot(pos), false};
            int32_t s = newSlot();
            store(key, s);
            return {s, true};
        }
        uint32_t hash = hashOf(key);
        Place& p = places_[findForInsert(key, hash)];
        if (p.used()) return {slot(p.position()), false};
        int32_t s = newSlot();
        p = {hash, static_cast<uint32_t>(entries_.size()) + 1};
        ++usedPlaces_;
        store(key, s);
        return {s, true};
    }
    // Fetches the index place of a key about to be looked up or added: in a
    // large table each costs a cache miss, which callers that know the next
    // keys overlap with their work.
    void prefetch(std::string_view key) const {
        if (!places_.empty()) __builtin_prefetch(&places_[hashOf(prefixOf(key)) & mask()]);
    }
    // Room for more entries, whose keys hold keyBytes bytes in all.
    void reserve(size_t more, size_t keyBytes);

    void append(std::string_view key, int32_t slot);
    void removeAt(int32_t pos);
    void clear();

    // The keys in order as one block of texts, each after its 32-bit
    // little-endian length: the form in which tables cross to other processes.
    quellon::Bytes block() const;
    // Makes a list of the keys of such a block, entry n with slot n + 1; the
    // block is kept as the keys' storage. nullopt when the block does not end
    // exactly after its last text.
    static std::optional<KeyedList> fromBlock(quellon::Bytes&& block);

private:
    // A key's bytes in keys_ (after its length) and its value slot: twelve
    // bytes an entry, so half a million keys cost a few fresh megabytes.
    struct Entry {
        uint32_t offset;
        uint32_t length;
        int32_t slot;
    };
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

    // The most entries a list without an index holds: scanning them costs
    // no more than hashing a key.
    static constexpr size_t scannedEntries = 8;
    // The largest index that clear() keeps.
    static constexpr size_t keptPlaces = 1024;

    static uint32_t hashOf(std::string_view prefix) {
        uint64_t h = quellon::text::IHash{}(prefix);
        return static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
    }
    // The position of the first entry whose prefix equals the key, or -1.
    int32_t scan(std::string_view key) const {
        for (int32_t pos = 0; pos < count(); ++pos)
            if (quellon::text::iequals(prefixOf(this->key(pos)), key)) return pos;
        return -1;
    }
    // Indexes every entry once the list holds too many to scan.
    void indexWhenLarge(size_t entries);
    uint32_t mask() const { return static_cast<uint32_t>(places_.size() - 1); }
    bool holds(const Place& p, std::string_view prefix, uint32_t hash) const {
        return p.hash == hash && quellon::text::iequals(prefixOf(key(p.position())), prefix);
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
        if (places_.empty()) indexWhenLarge(entries_.size() + 1);
        if ((size_t{usedPlaces_} + 1) * 2 > places_.size()) grow(usedPlaces_ + 1);
        return find(prefix, hash);
    }
    // Enters the entry at pos, whose prefix has this hash, into the index
    // (which has room for it); entries before it are entered already.
    void index(std::string_view prefix, uint32_t hash, int32_t pos);
    void grow(size_t prefixes);
    void erasePlace(uint32_t place);
    void unindex(int32_t pos);
    // Stores a key after the others and adds its entry (the index is the caller's).
    void store(std::string_view key, int32_t slot);
    // Drops the bytes of removed keys once they are most of the storage.
    void pack();

    quellon::Bytes keys_;  // every stored key, each after its 32-bit length
    std::vector<Entry> entries_;
    std::vector<Place> places_;  // empty while scanned, else a power of two, at most half used
    uint32_t usedPlaces_ = 0;
    uint32_t liveBytes_ = 0;  // the part of keys_ that the entries still use (keys_ stays under 4 GB)
    bool shared_ = false;  // some prefix had more than one entry since the last clear
};
