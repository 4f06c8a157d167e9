#pragma once
// A session's new ID when a user logs in or out in it, as both session
// generations get it: from the application server's keeper of session IDs,
// which the server puts among the session's global objects. The old ID names
// nothing afterwards, so an ID that someone knew before a login never reaches
// the logged-in session.
#include <string>

#include "platform/automation/variant.h"

inline constexpr const char* sessionKeeperName = "SessionKeeper";

// The new ID; user names the user who logged in (empty after a logout). Raises
// std::runtime_error when the global objects hold no keeper or the keeper does
// not know the session.
std::string renewedSessionId(const quellon::Variant& globals, const std::string& id, bool loggedIn,
                             const std::string& user);
