#pragma once
// The canonical text of a value, as print writes it: the kind, then the value
// in a form that compares exactly in tests ("I4 5", "Text \"a\\r\\n\"",
// "Array(0 to 1) [I4 1, Text \"a\"]").
#include <string>

#include "platform/automation/variant.h"

namespace quellon::qapsh {

std::string printValue(const Variant& v);

}  // namespace quellon::qapsh
