#pragma once
// Members that one caller invokes by name on many objects of a few classes
// (every view of a page, every recipient of a message): each class's member is
// looked up once, at its first call, in a short list searched by class table.
// A class that lacks the member, and an object that dispatches by itself (a
// proxy), are called by name, with the errors that gives. Keep a cache no
// longer than the objects it has met: a class table may be made again later at
// the same address.
#include <array>
#include <cstddef>
#include <cstdint>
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
public:
    explicit MemberCache(const std::array<MemberName, N>& names) : names_(names) { classes_.reserve(8); }

    Variant invoke(Object& o, size_t which, Args args = {}) {
        if (const ClassInfo* cls = o.classInfo()) {
            auto& [looked, member] = slotsOf(cls)[which];
            if (!looked) {
                member = cls->findByName(names_[which].name, names_[which].kind);
                looked = true;
            }
            if (member) return member->call(o, args);
        }
        return o.invokeByName(names_[which].name, names_[which].kind, args);
    }

private:
    using Slots = std::array<std::pair<bool, const Member*>, N>;
    Slots& slotsOf(const ClassInfo* cls) {
        for (auto& [known, slots] : classes_)
            if (known == cls) return slots;
        return classes_.emplace_back(cls, Slots{}).second;
    }

    std::array<MemberName, N> names_;
    std::vector<std::pair<const ClassInfo*, Slots>> classes_;
};

// One member called by name on objects that are nearly always of one class
// (the messages every component reads): the last class's member is kept, with
// the class table's serial, so it may live as long as its caller (a
// thread_local one needs no first-use guard).
class MemberSlot {
public:
    constexpr MemberSlot(std::string_view name, CallKind kind) noexcept : name_(name), kind_(kind) {}

    Variant invoke(Object& o, Args args = {}) {
        if (const ClassInfo* cls = o.classInfo()) {
            if (cls != cls_ || cls->serial() != serial_) {
                cls_ = cls;
                serial_ = cls->serial();
                member_ = cls->findByName(name_, kind_);
            }
            if (member_) return member_->call(o, args);
        }
        return o.invokeByName(name_, kind_, args);
    }

private:
    std::string_view name_;
    CallKind kind_;
    const ClassInfo* cls_ = nullptr;
    uint64_t serial_ = 0;
    const Member* member_ = nullptr;
};

}  // namespace quellon
