#pragma once
// Members that one caller invokes by name on many objects of a few classes
// (every view of a page, every recipient of a message): each class's member is
// looked up once, at its first call, in a small table keyed by class table,
// with the class met last tried first; a caller making several calls on one
// object finds its class once (on). A class that lacks the member, and an
// object that dispatches by itself (a proxy), are called by name, with the
// errors that gives. Each class is kept with its table's serial, so a class
// table made again later at the same address starts afresh and a cache may live
// as long as its caller (a thread's, for one).
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/classinfo.h"

namespace quellon {

struct MemberName {
    std::string_view name;
    CallKind kind;
};

template <size_t N>
class MemberCache {
    struct Known;

public:
    explicit MemberCache(const std::array<MemberName, N>& names) : names_(names) {}

    // An object with its class's entry, found once for several calls on it.
    class Target {
    public:
        Object& object() const noexcept { return *object_; }

    private:
        friend class MemberCache;
        Target(Object& o, Known* k) noexcept : object_(&o), known_(k) {}
        Object* object_;
        Known* known_;  // null: the object has no class table
    };

    Target on(Object& o) {
        const ClassInfo* cls = o.classInfo();
        return Target(o, cls ? &knownOf(cls) : nullptr);
    }

    Variant invoke(const Target& t, size_t which, Args args = {}) {
        if (Known* k = t.known_) {
            auto& [looked, member] = k->slots[which];
            if (!looked) {
                member = k->cls->findByName(names_[which].name, names_[which].kind);
                looked = true;
            }
            if (member) return member->call(*t.object_, args);
        }
        return t.object_->invokeByName(names_[which].name, names_[which].kind, args);
    }

    Variant invoke(Object& o, size_t which, Args args = {}) { return invoke(on(o), which, args); }

private:
    struct Known {
        const ClassInfo* cls = nullptr;
        uint64_t serial = 0;
        std::array<std::pair<bool, const Member*>, N> slots{};
    };

    static size_t hashOf(const ClassInfo* cls) noexcept {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(cls) >> 4) * 0x9E3779B97F4A7C15ull >> 40);
    }

    Known& knownOf(const ClassInfo* cls) {
        if (last_ && last_->cls == cls && last_->serial == cls->serial()) return *last_;
        return lookUp(cls);
    }

    [[gnu::noinline]] Known& lookUp(const ClassInfo* cls) {
        if (index_.empty()) index_.assign(16, nullptr);
        const size_t mask = index_.size() - 1;
        size_t i = hashOf(cls) & mask;
        for (; index_[i]; i = (i + 1) & mask) {
            Known& k = *index_[i];
            if (k.cls != cls) continue;
            if (k.serial != cls->serial()) k = Known{cls, cls->serial(), {}};
            return *(last_ = &k);
        }
        // Entries stay where they are, so a Target held across other calls stays good.
        Known& k = entries_.emplace_back(Known{cls, cls->serial(), {}});
        index_[i] = &k;
        if (2 * entries_.size() > index_.size()) rehash();
        return *(last_ = &k);
    }

    void rehash() {
        std::vector<Known*> bigger(index_.size() * 2, nullptr);
        const size_t mask = bigger.size() - 1;
        for (Known& k : entries_) {
            size_t i = hashOf(k.cls) & mask;
            while (bigger[i]) i = (i + 1) & mask;
            bigger[i] = &k;
        }
        index_ = std::move(bigger);
    }

    std::array<MemberName, N> names_;
    std::deque<Known> entries_;
    std::vector<Known*> index_;  // open addressing by class table, at most half full
    Known* last_ = nullptr;
};

}  // namespace quellon
