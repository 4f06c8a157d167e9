#pragma once
// Shared tables for plug-in tests, made in this process.
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/automation/classinfo.h"

namespace quellon::wizard::testing {

// A QApLib.HTable holding the entries, in a variant as the host passes it.
Variant table(std::initializer_list<std::pair<std::string, Variant>> entries = {});

}  // namespace quellon::wizard::testing
