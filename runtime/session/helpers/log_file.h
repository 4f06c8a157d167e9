#pragma once
// Appends "date, time; text" lines to a plain log file.
#include <string>
#include <string_view>

// The unit's default file name, used when writeLogFile gets an empty one.
void setDefaultLogFile(std::string fileName);
// fileName is a data path (backslashes allowed); an empty one means the
// default, and "unknown.log" when there is none. Failures are silent.
void writeLogFile(std::string_view text, std::string_view fileName);
