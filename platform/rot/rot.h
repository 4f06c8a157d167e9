#pragma once
// The running object table: objects registered under a name, found by any
// process of the same user. A lookup from the registering process gets the
// object itself; from another process, a proxy. An entry ends when it is
// revoked or when its process ends (the next lookup removes what it left).
// Names compare without regard to case.
#include <cstdint>
#include <string_view>

#include "platform/automation/object.h"

namespace quellon::rot {

using Cookie = uint32_t;

// Fails (E_FAIL) when a live process has registered the name already.
Cookie registerObject(std::string_view name, Ref<Object> object);
// MK_E_UNAVAILABLE when no running object has that name.
Ref<Object> getObject(std::string_view name);
// The same looked up over the entry's socket, even from the registering process, and kept nowhere:
// its calls take the road that other processes' calls take (a server asking itself whether it
// serves them). Bounded by the caller's ReplyTimeout.
Ref<Object> getObjectOverItsSocket(std::string_view name);
// Removes the entry; proxies already handed out keep working. E_INVALIDARG for an unknown cookie.
void revoke(Cookie cookie);

}  // namespace quellon::rot
