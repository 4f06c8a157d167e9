#pragma once
// An early-bound face (a table's, a message's) of an object, as query<I>
// answers it, for callers that ask for one on every object they read: the
// cross-cast walks the type hierarchy and costs more than the call it saves.
// No class here derives from Object virtually, so the face sits at one offset
// in every object of a dynamic type (also while one is being made); that
// offset is kept for the type with its class table and the table's serial,
// so a type made later at the same address is cast anew.
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "platform/automation/classinfo.h"

namespace quellon {

namespace detail {
// Where a dynamic type's face sits, as its first cross-cast found it.
struct FaceOffset {
    const std::type_info* type = nullptr;
    const ClassInfo* cls = nullptr;
    uint64_t serial = 0;
    bool has = false;
    std::ptrdiff_t offset = 0;

    bool isFor(const std::type_info* t, const ClassInfo* c, uint64_t s) const noexcept {
        return type == t && cls == c && serial == s;
    }
    template <class I>
    I* in(Object& o) const noexcept {
        return has ? reinterpret_cast<I*>(reinterpret_cast<char*>(&o) + offset) : nullptr;
    }
    template <class I>
    static FaceOffset of(Object& o, const std::type_info* t, const ClassInfo* c, uint64_t s, I*& face) {
        face = query<I>(&o);
        return {t, c, s, face != nullptr, face ? reinterpret_cast<char*>(face) - reinterpret_cast<char*>(&o) : 0};
    }
};
}  // namespace detail

// For callers that meet nearly always one type: the last type met, per thread.
template <class I>
I* earlyFace(Object& o) noexcept {
    static thread_local detail::FaceOffset seen;
    const std::type_info* type = &typeid(o);
    const ClassInfo* cls = o.classInfo();
    const uint64_t serial = cls ? cls->serial() : 0;
    if (!seen.isFor(type, cls, serial)) {
        I* face = nullptr;
        seen = detail::FaceOffset::of<I>(o, type, cls, serial, face);
        return face;
    }
    return seen.in<I>(o);
}

}  // namespace quellon
