#pragma once
// The QApLib tables the server hands to operators.
#include "platform/automation/factory.h"

namespace appserver {

inline quellon::Variant newTable() { return quellon::Variant(quellon::createObject("QApLib.HTable")); }

inline void add(const quellon::Variant& table, const std::string& key, quellon::Variant value) {
    table.toObject()->call("add", {quellon::Variant(key), std::move(value)});
}

}  // namespace appserver
