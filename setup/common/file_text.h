#pragma once
// Whole files read and written, a file never left half written: a new file
// is written beside the target and renamed over it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellon::setup {

// The file's bytes, or nothing with errno set.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);
// Writes `temporary`, then renames it over `target`; 0 or the errno of the failing step
// (the temporary file is removed then).
int replaceFile(const std::filesystem::path& target, const std::filesystem::path& temporary, std::string_view bytes);
// Lines end at a line feed; a carriage return before it goes with it. A last
// line without a line feed counts; a final line feed starts no new line.
std::vector<std::string> textLines(std::string_view text);

}  // namespace quellon::setup
