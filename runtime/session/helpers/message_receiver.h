#pragma once
// A component of this process as the session that delivers it a message sees
// it: its name and its processMessage, called early-bound instead of through
// its class table. A class offers this face only where its table binds the
// members "name" and "processMessage" to these same functions, so that the
// two ways of calling are one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "platform/automation/classinfo.h"

class IQApMessage;

class QUELLON_API IMessageReceiver {
public:
    virtual const std::string& receiverName() const = 0;
    virtual void processMessage(const quellon::Variant& mess) = 0;
    // The same for a message of this process whose early-bound face the
    // caller has found (the face of mess's object): a receiver that reads the
    // message may read it through that face instead of finding it again.
    virtual void processKnownMessage(const quellon::Variant& mess, IQApMessage& face) {
        static_cast<void>(face);
        processMessage(mess);
    }

protected:
    ~IMessageReceiver() = default;
};

// The receiver faces of the few classes a page's components are of, each
// dynamic type's found once (a cross-cast costs more than the calls it
// saves). Kept with the type's class table and its serial, so that a type
// made later at the same address is cast anew. A page's recipients take
// their types in turn, so each type keeps a place of its own near one its
// address gives; past a few taken places the type there gives way.
class ReceiverFaces {
public:
    // Null for an object without the face.
    IMessageReceiver* of(quellon::Object& o) {
        const std::type_info* type = &typeid(o);
        const quellon::ClassInfo* cls = o.classInfo();
        const uint64_t serial = cls ? cls->serial() : 0;
        const size_t home = homeOf(type);
        for (size_t i = 0; i < probes; ++i) {
            const Seen& s = seen_[(home + i) % places];
            if (s.type == type) {
                if (s.cls != cls || s.serial != serial) break;
                return s.has ? reinterpret_cast<IMessageReceiver*>(reinterpret_cast<char*>(&o) + s.offset) : nullptr;
            }
            if (!s.type) break;
        }
        return firstMet(o, type, cls, serial);
    }

private:
    IMessageReceiver* firstMet(quellon::Object& o, const std::type_info* type, const quellon::ClassInfo* cls,
                               uint64_t serial);

    static constexpr size_t places = 64, probes = 4;
    static size_t homeOf(const std::type_info* type) noexcept {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(type) >> 3) * 0x9E3779B97F4A7C15ull >> 58);
    }

    struct Seen {
        const std::type_info* type = nullptr;
        const quellon::ClassInfo* cls = nullptr;
        uint64_t serial = 0;
        bool has = false;
        std::ptrdiff_t offset = 0;
    };
    std::array<Seen, places> seen_{};
};
