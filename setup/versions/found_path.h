#pragma once
// Paths of the installer's world ignore case; this file system does not. A
// path is found as written, else by matching each missing part without
// regard to case, as the installer's own system would find it.
#include <filesystem>
#include <optional>

namespace quellon::setup {

std::optional<std::filesystem::path> foundPath(const std::filesystem::path& path);

}  // namespace quellon::setup
