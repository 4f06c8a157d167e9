/*
 * Asks the session's keeper for a fresh ID and accepts only a usable answer.
 */
#include "runtime/session/helpers/session_renewal.h"

#include <stdexcept>

#include "platform/automation/object.h"

std::string renewedSessionId(const quellon::Variant& globals, const std::string& id, bool loggedIn,
                             const std::string& user) {
    quellon::Variant keeper = quellon::objectOf(globals, "renewSessionID").call("getValueByKey", {sessionKeeperName});
    // The key may yield no object, and the call below needs one.
    if (!keeper.isObject() || !keeper.object()) throw std::runtime_error("the session has no keeper of its ID");
    std::string fresh = keeper.object()->call("renewSessionID", {id, loggedIn, user}).toText();
    // An empty answer means failure, so callers never receive an empty ID.
    if (fresh.empty()) throw std::runtime_error("the keeper of session IDs does not know the session");
    return fresh;
}
