#include "lib/keyed_list.h"

#include <algorithm>

int32_t KeyedList::findPosition(std::string_view key) const {
    auto it = index_.find(key);
    if (it == index_.end() || it->second.empty()) return -1;
    uint64_t serial = it->second.front().serial;
    // Entries keep insertion order, so their serials ascend: binary search.
    auto e = std::lower_bound(entries_.begin(), entries_.end(), serial,
                              [](const Entry& en, uint64_t s) { return en.serial < s; });
    return static_cast<int32_t>(e - entries_.begin());
}

void KeyedList::append(std::string key, int32_t slot) {
    uint64_t serial = nextSerial_++;
    index_[std::string(prefixOf(key))].push_back({serial, slot});
    entries_.push_back({std::move(key), slot, serial});
}

void KeyedList::removeAt(int32_t pos) {
    const Entry& e = at(pos);
    auto it = index_.find(prefixOf(e.key));
    if (it != index_.end()) {
        auto& refs = it->second;
        refs.erase(std::find_if(refs.begin(), refs.end(), [&](const Ref& r) { return r.serial == e.serial; }));
        if (refs.empty()) index_.erase(it);
    }
    entries_.erase(entries_.begin() + pos);
}
