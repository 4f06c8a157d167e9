#pragma once
// Whether the ERP answers now, asked by one cheap read through the session's connector pool.
#include <exception>
#include <optional>
#include <string>

#include "demo/control/page_face.h"

// Why the ERP cannot be reached now: "code N" for a pool that answers with an error code, the error's
// text for one that cannot be asked; nullopt while it answers, and for a host that offers no pool to
// ask (there the call itself tells).
std::optional<std::string> erpUnreachable(PageFace& page);

// Whether a failure of a call to the ERP (a command of the module host, a call of the pool) is one that
// no answer came to: the ERP was busy (no connector in time) or could not be reached. It tells nothing
// of what was asked: no such user, no rows or no permissions are told only by an answer.
bool noAnswer(const std::exception& e);
