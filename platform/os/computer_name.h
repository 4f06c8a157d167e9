#pragma once
// The computer's name as the network knows it: the host name before its first
// dot, in upper case, at most 15 characters.
#include <string>

namespace quellon::os {

std::string computerName();
// The same rule applied to a given host name.
std::string computerNameOf(std::string hostName);

}  // namespace quellon::os
