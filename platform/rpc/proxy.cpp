/*
 * Forwards operations on a remote object to its connection under the object's id; name lookups and
 * type names take the same route under kinds of their own. The destructor tells the connection
 * that the proxy is gone. The free functions reach through a proxy to the process behind it.
 */
#include "platform/rpc/connection.h"

namespace quellon::rpc {

Proxy::~Proxy() { conn_->proxyGone(this, id_, root_); }

DispId Proxy::dispIdOf(std::string_view name) const {
    return conn_->call(id_, lookupNameKind, 0, name, true, {}).toI4();
}

Variant Proxy::invoke(DispId id, CallKind kind, Args args) { return conn_->call(id_, kind, id, {}, false, args); }

Variant Proxy::invokeByName(std::string_view name, CallKind kind, Args args) {
    return conn_->call(id_, kind, 0, name, true, args);
}

std::string Proxy::typeName() const {
    {
        std::lock_guard lock(typeMutex_);
        if (!typeName_.empty()) return typeName_;
    }
    // Asked without holding the lock, so threads racing here may each make the call.
    std::string name;
    try {
        name = conn_->call(id_, typeNameKind, 0, {}, false, {}).toText();
    } catch (const AutomationError&) {
        // Not stored, so a later query asks again.
        return "Object";  // an error message about a dead object still needs a name
    }
    std::lock_guard lock(typeMutex_);
    typeName_ = name;
    return name;
}

bool isProxy(const Object* o) { return dynamic_cast<const Proxy*>(o) != nullptr; }

int32_t processOf(const Object* o) {
    const auto* p = dynamic_cast<const Proxy*>(o);
    // Null or a local object fails the cast and gives 0.
    return p ? p->connection()->peerProcess() : 0;
}

bool processGone(const Object* o) {
    const auto* p = dynamic_cast<const Proxy*>(o);
    return p && !p->connection()->alive();
}

bool endProcessOf(const Object* o, std::chrono::milliseconds wait) {
    const auto* p = dynamic_cast<const Proxy*>(o);
    return p && p->connection()->endPeer(wait);
}

}  // namespace quellon::rpc
