#include "lib/keyed_list.h"

#include <algorithm>
#include <bit>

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

void KeyedList::append(std::string key, int32_t slot) {
    std::string_view prefix = prefixOf(key);
    uint32_t hash = hashOf(prefix);
    Place& p = places_[findForInsert(prefix, hash)];
    if (p.used()) {
        p.word |= Place::moreBit;
    } else {
        p = {hash, static_cast<uint32_t>(entries_.size()) + 1};
        ++usedPlaces_;
    }
    entries_.push_back({std::move(key), slot});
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
    std::string_view prefix = prefixOf(at(pos).key);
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
            if (j == pos || !quellon::text::iequals(prefixOf(at(j).key), prefix)) continue;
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
    entries_.erase(entries_.begin() + pos);
    for (Place& q : places_)
        if (q.used() && q.position() > pos) --q.word;
}

void KeyedList::clear() {
    entries_.clear();
    places_.clear();
    usedPlaces_ = 0;
}
