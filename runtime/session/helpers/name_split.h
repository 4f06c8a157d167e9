#pragma once
// Component names ("first part.template") and paths ("main/panel1/edit1").
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/object.h"

// The text before the first "." and the text after it; without "." the whole name and "".
std::pair<std::string, std::string> splitName(std::string_view name);
std::string afterFirstDot(std::string_view name);
// The text after the last "/", or the whole text.
std::string lastPathSegment(std::string_view path);
// The text up to and including the last "/", or "".
std::string pathPrefix(std::string_view path);
// A new QApLib.HTable of the "key=value" lines (lines without "=" are skipped).
quellon::Ref<quellon::Object> stringsToHTable(const std::vector<std::string>& lines);
