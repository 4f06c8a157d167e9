#pragma once
// An early-bound face (a table's, a message's) of an object, as query<I>
// answers it, for callers that ask for one on every object they read: the
// cross-cast walks the type hierarchy and costs more than the call it saves.
// No class here derives from Object virtually, so the face sits at one offset
// in every object of a dynamic type (also while one is being made); that
// offset is kept per thread for the last type met, with its class table and
// the table's serial, so a type made later at the same address is cast anew.
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "platform/automation/classinfo.h"

namespace quellon {

template <class I>
I* earlyFace(Object& o) noexcept {
    struct Seen {
        const std::type_info* type = nullptr;
        const ClassInfo* cls = nullptr;
        uint64_t serial = 0;
        bool has = false;
        std::ptrdiff_t offset = 0;
    };
    static thread_local Seen seen;
    const std::type_info* type = &typeid(o);
    const ClassInfo* cls = o.classInfo();
    const uint64_t serial = cls ? cls->serial() : 0;
    if (type != seen.type || cls != seen.cls || serial != seen.serial) {
        I* face = query<I>(&o);
        seen = {type, cls, serial, face != nullptr, face ? reinterpret_cast<char*>(face) - reinterpret_cast<char*>(&o) : 0};
        return face;
    }
    return seen.has ? reinterpret_cast<I*>(reinterpret_cast<char*>(&o) + seen.offset) : nullptr;
}

}  // namespace quellon
