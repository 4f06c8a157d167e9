#include "runtime/session/helpers/message_receiver.h"

IMessageReceiver* ReceiverFaces::firstMet(quellon::Object& o, const std::type_info* type, const quellon::ClassInfo* cls,
                                          uint64_t serial) {
    IMessageReceiver* face = quellon::query<IMessageReceiver>(&o);
    // Only so many types are kept; past them the oldest gives way.
    constexpr size_t kept = 64;
    if (seen_.size() == kept) seen_.erase(seen_.begin());
    seen_.push_back({type, cls, serial, face != nullptr,
                     face ? reinterpret_cast<char*>(face) - reinterpret_cast<char*>(&o) : 0});
    return face;
}
