#pragma once
// The system directory: where the ERP client library lives for every program
// of the machine. The setting QUELLON_SYSTEM_DIR when set; otherwise the
// folder that the connector loads the client library from (the folder of
// QUELLON_CFRONT_LIBRARY, by default lib/ beside the program's folder).
#include <filesystem>
#include <string>

namespace quellon::os {

std::filesystem::path systemDirectory();
// The client library's file name there (the system's "CFRONT.dll").
inline constexpr const char* kClientLibraryName = "libcfront.so";

}  // namespace quellon::os
