#pragma once
// Paths in data (initialization files, messages, queue files) keep the form the
// system writes them in, backslashes and drive letters included. They become
// paths of this machine only where they reach the file system, here:
//   "C:\Apps\Shop\Logs\a.log"  ->  "<drive root>/c/Apps/Shop/Logs/a.log"
//   "Logs\a.log"               ->  "Logs/a.log" (relative stays relative)
//   "/var/x"                   ->  "/var/x"
// The drive root is the setting QUELLON_DRIVE_ROOT (default: the user's
// runtime data folder $HOME/.local/share/quellon/drives).
#include <filesystem>
#include <string>
#include <string_view>

namespace quellon::os {

std::filesystem::path localPath(std::string_view dataPath);
std::filesystem::path driveRoot();
// Replaces "<name>" placeholders of paths in initialization files, e.g. "<QLAppPath>".
std::string expandPlaceholder(std::string_view text, std::string_view placeholder, std::string_view value);

}  // namespace quellon::os
