#pragma once
// The running process as the system sees it.
#include <cstdint>
#include <filesystem>

namespace quellon::os {

// The folder of the running program (build/bin for the build's programs).
std::filesystem::path programFolder();
int32_t processId();

}  // namespace quellon::os
