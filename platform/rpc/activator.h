#pragma once
// Local activation: createObject of a class registered with a program
// (LocalServer32) comes here. A running multi-use server of the class is asked
// through its class socket; otherwise the program is started with
// "-Embedding <fd>" on one end of a socket pair and asked for the object.
// The activator is installed when the platform library loads.
#include <string>

#include "platform/automation/object.h"

namespace quellon::rpc {

Ref<Object> activateLocalServer(const std::string& clsid, const std::string& program);

}  // namespace quellon::rpc
