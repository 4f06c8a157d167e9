#include "lib/keyed_list.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

namespace {

constexpr size_t lengthBytes = 4;

void putLength(quellon::Bytes& block, size_t n) {
    uint8_t length[lengthBytes];
    for (size_t b = 0; b < lengthBytes; ++b) length[b] = static_cast<uint8_t>(n >> (8 * b));
    block.insert(block.end(), length, length + lengthBytes);
}

}  // namespace

void KeyedList::grow(size_t prefixes) {
    size_t size = std::max<size_t>(16, std::bit_ceil(prefixes * 2));
    if (size <= places_.size()) return;
    std::vector<Place> old(size);
    old.swap(places_);
    uint32_t m = mask();
    for (const Place& p : old) {
        if (!p.used()) continue;
        uint32_t i = p.hash & m;
        while (places_[i].used()) i = (i + 1) & m;
        places_[i] = p;
    }
}

void KeyedList::indexWhenLarge(size_t entries) {
    if (!places_.empty() || entries <= scannedEntries) return;
    grow(entries);
    for (int32_t pos = 0; pos < count(); ++pos) {
        std::string_view prefix = prefixOf(key(pos));
        index(prefix, hashOf(prefix), pos);
    }
}

void KeyedList::reserve(size_t more, size_t keyBytes) {
    if (more == 0) return;
    if (places_.empty()) indexWhenLarge(entries_.size() + more);
    else grow(usedPlaces_ + more);
    reserveMore(entries_, more);
    reserveMore(keys_, keyBytes + more * lengthBytes);
}

void KeyedList::store(std::string_view key, int32_t slot) {
    size_t at = keys_.size() + lengthBytes;
    if (at + key.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("The keys of a table exceed 4 GB");
    putLength(keys_, key.size());
    keys_.insert(keys_.end(), key.begin(), key.end());
    liveBytes_ += static_cast<uint32_t>(lengthBytes + key.size());
    entries_.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(key.size()), slot});
}

void KeyedList::index(std::string_view prefix, uint32_t hash, int32_t pos) {
    Place& p = places_[find(prefix, hash)];
    if (p.used()) {
        p.word |= Place::moreBit;
        shared_ = true;
    } else {
        p = {hash, static_cast<uint32_t>(pos) + 1};
        ++usedPlaces_;
    }
}

void KeyedList::append(std::string_view key, int32_t slot) {
    std::string_view prefix = prefixOf(key);
    if (places_.empty()) {
        indexWhenLarge(entries_.size() + 1);
        if (places_.empty()) {
            if (scan(prefix) >= 0) shared_ = true;
            store(key, slot);
            return;
        }
    }
    uint32_t hash = hashOf(prefix);
    if ((size_t{usedPlaces_} + 1) * 2 > places_.size()) grow(usedPlaces_ + 1);
    index(prefix, hash, count());
    store(key, slot);
}

quellon::Bytes KeyedList::block() const {
    if (liveBytes_ == keys_.size()) return keys_;
    quellon::Bytes out;
    out.reserve(liveBytes_);
    for (const Entry& e : entries_) {
        putLength(out, e.length);
        out.insert(out.end(), keys_.begin() + e.offset, keys_.begin() + e.offset + e.length);
    }
    return out;
}

std::optional<KeyedList> KeyedList::fromBlock(quellon::Bytes&& block) {
    if (block.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    // Each text's length and where it ends, once to count them (the entries
    // are sized once: a table that arrives by value is mostly fresh memory)
    // and once to enter them.
    auto forEachKey = [&](auto each) {
        size_t at = 0;
        while (at != block.size()) {
            if (block.size() - at < lengthBytes) return false;
            uint32_t n = 0;
            for (size_t b = 0; b < lengthBytes; ++b) n |= static_cast<uint32_t>(block[at + b]) << (8 * b);
            at += lengthBytes;
            if (block.size() - at < n) return false;
            each(static_cast<uint32_t>(at), n);
            at += n;
        }
        return true;
    };
    size_t count = 0;
    if (!forEachKey([&](uint32_t, uint32_t) { ++count; })) return std::nullopt;
    KeyedList list;
    list.entries_.reserve(count);
    forEachKey([&](uint32_t at, uint32_t n) { list.entries_.push_back({at, n, static_cast<int32_t>(list.entries_.size()) + 1}); });
    list.keys_ = std::move(block);
    list.liveBytes_ = static_cast<uint32_t>(list.keys_.size());
    if (list.entries_.size() <= scannedEntries) {
        for (int32_t pos = 1; pos < list.count() && !list.shared_; ++pos)
            for (int32_t before = 0; before < pos; ++before)
                if (quellon::text::iequals(prefixOf(list.key(before)), prefixOf(list.key(pos)))) list.shared_ = true;
        return list;
    }
    list.grow(list.entries_.size());
    // Each key costs a cache miss in a large index: the places of the keys a
    // few entries ahead are fetched while the current one is entered.
    constexpr size_t ahead = 8;
    uint32_t hashes[ahead];
    const size_t n = list.entries_.size();
    auto hashAt = [&](size_t i) {
        uint32_t h = hashOf(prefixOf(list.key(static_cast<int32_t>(i))));
        __builtin_prefetch(&list.places_[h & list.mask()], 1);
        return h;
    };
    for (size_t i = 0; i < std::min(ahead, n); ++i) hashes[i] = hashAt(i);
    for (size_t i = 0; i < n; ++i) {
        uint32_t hash = hashes[i % ahead];
        if (i + ahead < n) hashes[i % ahead] = hashAt(i + ahead);
        list.index(prefixOf(list.key(static_cast<int32_t>(i))), hash, static_cast<int32_t>(i));
    }
    return list;
}

// Backward-shift deletion: the places after it that probed past this one
// move up, so lookups never need markers of removed places.
void KeyedList::erasePlace(uint32_t place) {
    uint32_t m = mask();
    uint32_t hole = place;
    for (uint32_t i = (hole + 1) & m; places_[i].used(); i = (i + 1) & m) {
        uint32_t home = places_[i].hash & m;
        // Movable when its home does not lie cyclically in (hole, i].
        bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
        if (movable) {
            places_[hole] = places_[i];
            hole = i;
        }
    }
    places_[hole] = {0, 0};
    --usedPlaces_;
}

// Removing shifts every later entry, so it costs a pass over the table
// anyway; the index is kept by positions and follows in the same pass.
void KeyedList::removeAt(int32_t pos) {
    if (!places_.empty()) unindex(pos);
    liveBytes_ -= static_cast<uint32_t>(lengthBytes) + entries_[static_cast<size_t>(pos)].length;
    entries_.erase(entries_.begin() + pos);
    for (Place& q : places_)
        if (q.used() && q.position() > pos) --q.word;
    pack();
}

// Drops the entry at pos from the index, or hands its prefix's place to the
// next entry of that prefix.
void KeyedList::unindex(int32_t pos) {
    std::string_view prefix = prefixOf(key(pos));
    uint32_t hash = hashOf(prefix);
    uint32_t place = find(prefix, hash);
    Place& p = places_[place];
    if (p.used() && !p.more()) {
        erasePlace(place);
    } else if (p.used()) {
        // The other entries of the prefix, all after its first one: the next
        // becomes the first when the first goes.
        int32_t next = -1, others = 0;
        for (int32_t j = p.position() + 1; j < count(); ++j) {
            if (j == pos || !quellon::text::iequals(prefixOf(key(j)), prefix)) continue;
            if (next < 0) next = j;
            ++others;
        }
        bool first = p.position() == pos;
        if (first && next < 0) {
            erasePlace(place);
        } else {
            if (first) p.word = static_cast<uint32_t>(next) + 1;  // next > pos: shifted down below
            if (others > (first ? 1 : 0)) p.word |= Place::moreBit;
            else p.word &= ~Place::moreBit;
        }
    }
}

void KeyedList::pack() {
    if (keys_.size() < 2 * size_t{liveBytes_} + 4096) return;
    quellon::Bytes packed = block();
    size_t at = 0;
    for (Entry& e : entries_) {
        e.offset = static_cast<uint32_t>(at + lengthBytes);
        at += lengthBytes + e.length;
    }
    keys_ = std::move(packed);
}

void KeyedList::clear() {
    keys_.clear();
    liveBytes_ = 0;
    entries_.clear();
    // A small index is kept, emptied, for a table that is filled again (a page
    // of rows at a time), which would otherwise grow it anew step by step.
    if (places_.size() <= keptPlaces) std::fill(places_.begin(), places_.end(), Place{});
    else places_.clear();
    usedPlaces_ = 0;
    shared_ = false;
}
