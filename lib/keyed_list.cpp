#include "lib/keyed_list.h"

#include <algorithm>
#include <bit>

int32_t KeyedList::findPosition(std::string_view key) const {
    uint32_t place = find(key, hashOf(key));
    if (places_.empty() || places_[place].group == 0) return -1;
    uint64_t serial = groups_[places_[place].group - 1].serial;
    // Entries keep insertion order, so their serials ascend: binary search.
    auto e = std::lower_bound(entries_.begin(), entries_.end(), serial,
                              [](const Entry& en, uint64_t s) { return en.serial < s; });
    return static_cast<int32_t>(e - entries_.begin());
}

uint32_t KeyedList::newGroup(std::string_view prefix, uint64_t serial, int32_t slot) {
    ++liveGroups_;
    if (!freeGroups_.empty()) {
        uint32_t g = freeGroups_.back();
        freeGroups_.pop_back();
        Group& group = groups_[g];
        group.prefix.assign(prefix);
        group.serial = serial;
        group.slot = slot;
        group.hasMore = false;
        return g + 1;
    }
    groups_.push_back({std::string(prefix), serial, slot, false});
    return static_cast<uint32_t>(groups_.size());
}

void KeyedList::grow(size_t groups) {
    size_t size = std::max<size_t>(16, std::bit_ceil(groups * 2));
    if (size <= places_.size()) return;
    std::vector<Place> old(size);
    old.swap(places_);
    uint32_t m = mask();
    for (const Place& p : old) {
        if (p.group == 0) continue;
        uint32_t i = p.hash & m;
        while (places_[i].group != 0) i = (i + 1) & m;
        places_[i] = p;
    }
}

void KeyedList::reserve(size_t n) { grow(n); }

void KeyedList::append(std::string key, int32_t slot) {
    uint64_t serial = nextSerial_++;
    std::string_view prefix = prefixOf(key);
    uint32_t hash = hashOf(prefix);
    uint32_t place = findForInsert(prefix, hash);
    if (uint32_t g = places_[place].group) {
        groups_[g - 1].hasMore = true;
        more_[g - 1].push_back({serial, slot});
    } else {
        places_[place] = {hash, newGroup(prefix, serial, slot)};
    }
    entries_.push_back({std::move(key), slot, serial});
}

// Backward-shift deletion: the places after it that probed past this one
// move up, so lookups never need markers of removed places.
void KeyedList::erasePlace(uint32_t place) {
    uint32_t m = mask();
    uint32_t hole = place;
    for (uint32_t i = (hole + 1) & m; places_[i].group != 0; i = (i + 1) & m) {
        uint32_t home = places_[i].hash & m;
        // Movable when its home does not lie cyclically in (hole, i].
        bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
        if (movable) {
            places_[hole] = places_[i];
            hole = i;
        }
    }
    places_[hole] = {0, 0};
}

void KeyedList::removeAt(int32_t pos) {
    const Entry& e = at(pos);
    std::string_view prefix = prefixOf(e.key);
    uint32_t place = find(prefix, hashOf(prefix));
    if (!places_.empty() && places_[place].group != 0) {
        uint32_t g = places_[place].group - 1;
        Group& group = groups_[g];
        if (group.serial == e.serial) {
            if (!group.hasMore) {
                erasePlace(place);
                group.prefix.clear();
                freeGroups_.push_back(g);
                --liveGroups_;
            } else {
                auto it = more_.find(g);
                std::vector<Ref>& refs = it->second;
                group.serial = refs.front().serial;
                group.slot = refs.front().slot;
                refs.erase(refs.begin());
                if (refs.empty()) {
                    more_.erase(it);
                    group.hasMore = false;
                }
            }
        } else if (group.hasMore) {
            auto it = more_.find(g);
            std::vector<Ref>& refs = it->second;
            auto r = std::find_if(refs.begin(), refs.end(), [&](const Ref& x) { return x.serial == e.serial; });
            if (r != refs.end()) refs.erase(r);
            if (refs.empty()) {
                more_.erase(it);
                group.hasMore = false;
            }
        }
    }
    entries_.erase(entries_.begin() + pos);
}

void KeyedList::clear() {
    entries_.clear();
    groups_.clear();
    freeGroups_.clear();
    more_.clear();
    places_.clear();
    liveGroups_ = 0;
}
