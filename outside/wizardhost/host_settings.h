#pragma once
// The wizard host's settings file: the values the plug-ins read under
// "wizardInitList" and the plug-ins' progIDs in the order they run.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quellon::wizardhost {

struct HostSettings {
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> plugins;
};

// Fails with std::runtime_error naming the file and the line.
HostSettings readHostSettings(const std::filesystem::path& file);
HostSettings parseHostSettings(std::string_view text, const std::string& fileName);

}  // namespace quellon::wizardhost
