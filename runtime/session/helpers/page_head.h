#pragma once
// The page around the components, as both session generations write it: from
// "<html>" to the form tag.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The form tag setting, or the default form posting to qlscall ("qlscall.dll" when empty).
std::string formTagFor(const std::string& formTag, std::string qlscall);
// The body tag with the collected parameters before its ">" (the list is emptied);
// nullopt when the setting does not end with ">".
std::optional<std::string> bodyTagWith(std::string_view bodyTag, std::vector<std::string>& parameters);
// "<html>", the head (titleLines already ended by "\r\n", the html header, the
// collected head lines, which are emptied), the body tag and the form tag.
std::string pageHead(std::string_view titleLines, std::string_view htmlHeader, std::vector<std::string>& headLines,
                     std::string_view bodyTag, std::string_view formTag);
