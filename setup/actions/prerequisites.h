#pragma once
// The machine checks and changes of the product's installer package: service
// pack, scripting host, browser and server versions, the web server's
// accounts, the copy of the ERP client library. Each publishes what it finds
// as installer properties and answers an installer error code.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "setup/actions/action_support.h"

namespace quellon::setup {

uint32_t checkServicePack(Handle install);
uint32_t checkWindowsScript(Handle install);
uint32_t installWindowsScript(Handle install);
uint32_t copyCfrontDll(Handle install);
uint32_t getMissingDapAccounts(Handle install);
uint32_t getIusrName(Handle install);
uint32_t getIwamName(Handle install);
uint32_t checkIusrIwamUsers(Handle install);
uint32_t checkQlServerVersion(Handle install);
uint32_t checkIeVersion(Handle install);

// "5.50.4134.0600": up to four dotted parts, runs of dots as one.
std::array<uint32_t, 4> parseVersion(std::string_view text);
// The list of the five accounts missing from the default access permission.
std::string buildMissingDapList(const std::string& computer);

}  // namespace quellon::setup
