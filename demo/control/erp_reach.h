#pragma once
// Whether the ERP answers now, asked by one cheap read through the session's connector pool.
#include <optional>
#include <string>

#include "demo/control/page_face.h"

// Why the ERP cannot be reached now: "code N" for a pool that answers with an error code, the error's
// text for one that cannot be asked; nullopt while it answers, and for a host that offers no pool to
// ask (there the call itself tells).
std::optional<std::string> erpUnreachable(PageFace& page);
