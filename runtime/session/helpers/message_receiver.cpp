/*
 * Looks up a component's receiver face and remembers the outcome by type, including that there is
 * none.
 */
#include "runtime/session/helpers/message_receiver.h"

IMessageReceiver* ReceiverFaces::firstMet(quellon::Object& o, const std::type_info* type, const quellon::ClassInfo* cls,
                                          uint64_t serial) {
    IMessageReceiver* face = quellon::query<IMessageReceiver>(&o);
    // The type's own place, else the first free one, else its home.
    const size_t home = homeOf(type);
    size_t at = home;
    for (size_t i = 0; i < probes; ++i) {
        const size_t p = (home + i) % places;
        if (seen_[p].type == type || !seen_[p].type) {
            at = p;
            break;
        }
    }
    // The face is kept as a byte distance from the object, not as an address, so it can serve
    // other objects of the same type.
    seen_[at] = {type, cls, serial, face != nullptr, face ? reinterpret_cast<char*>(face) - reinterpret_cast<char*>(&o) : 0};
    return face;
}
