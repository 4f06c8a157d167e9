#pragma once
// The small string unit of the localizer: a case-insensitive search and two
// trimmers that remove the space character only.
#include <string>
#include <string_view>

// 1-based character position of sub in t, both lower-cased; 0 when absent.
size_t posText(std::string_view sub, std::string_view t);
std::string trimLeftSpaces(std::string_view t);
std::string trimRightSpaces(std::string_view t);
