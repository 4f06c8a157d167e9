#include "lib/keyed_list.h"

#include <algorithm>

int32_t KeyedList::findPosition(std::string_view key) const {
    auto it = index_.find(key);
    if (it == index_.end()) return -1;
    uint64_t serial = it->second.first.serial;
    // Entries keep insertion order, so their serials ascend: binary search.
    auto e = std::lower_bound(entries_.begin(), entries_.end(), serial,
                              [](const Entry& en, uint64_t s) { return en.serial < s; });
    return static_cast<int32_t>(e - entries_.begin());
}

void KeyedList::append(std::string key, int32_t slot) {
    uint64_t serial = nextSerial_++;
    auto [it, fresh] = index_.try_emplace(std::string(prefixOf(key)));
    if (fresh) it->second.first = {serial, slot};
    else it->second.more.push_back({serial, slot});
    entries_.push_back({std::move(key), slot, serial});
}

void KeyedList::removeAt(int32_t pos) {
    const Entry& e = at(pos);
    auto it = index_.find(prefixOf(e.key));
    if (it != index_.end()) {
        Refs& refs = it->second;
        if (refs.first.serial == e.serial) {
            if (refs.more.empty()) {
                index_.erase(it);
            } else {
                refs.first = refs.more.front();
                refs.more.erase(refs.more.begin());
            }
        } else {
            auto r = std::find_if(refs.more.begin(), refs.more.end(), [&](const Ref& x) { return x.serial == e.serial; });
            if (r != refs.more.end()) refs.more.erase(r);
        }
    }
    entries_.erase(entries_.begin() + pos);
}
