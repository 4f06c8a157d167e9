#pragma once
// Entries of the ERP client's localization file: a line that begins with its
// key, one character after the key that is passed over, then values
// separated by ",".
#include <string>
#include <vector>

namespace quellon::wizard {

// The rest of the first line that begins with `key` (letter case counts), or
// "" when there is none. A file that cannot be read gives "" and its
// description in `error`.
std::string readStxEntry(const std::string& fileName, const std::string& key, std::string& error);

// The values of an entry: the first character dropped, the rest split at ",".
// Empty unless there are exactly `count` of them.
std::vector<std::string> stxValues(const std::string& entry, size_t count);

}  // namespace quellon::wizard
