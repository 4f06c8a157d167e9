/*
 * Derives the computer's name from the host name: build-server-number7.example.org gives
 * BUILD-SERVER-NU.
 */
#include "platform/os/computer_name.h"

#include <unistd.h>

#include <cctype>

namespace quellon::os {

std::string computerNameOf(std::string hostName) {
    if (auto dot = hostName.find('.'); dot != std::string::npos) hostName.resize(dot);
    if (hostName.size() > 15) hostName.resize(15);
    for (char& c : hostName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hostName;
}

std::string computerName() {
    char name[256] = {};
    // One byte is held back so that a cut name still ends in zero.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return computerNameOf(name);
}

}  // namespace quellon::os
