#pragma once
// Every session of an application is handed the same init values, and each
// keeps them as a table of its own that modules and components may change.
// The sessions' tables share their entries while nobody has changed them: a
// table copied from one kept here per list of lines met.
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/ref.h"
#include "platform/automation/object.h"

using InitLines = std::vector<std::pair<std::string, std::string>>;

// A new table of these key/value lines, in this order.
quellon::Ref<quellon::Object> sharedInitList(const InitLines& lines);
