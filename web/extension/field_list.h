#pragma once
// Name=value lists of the query string, the cookie header and form bodies.
#include <map>
#include <string>
#include <string_view>

// Names compared exactly; a repeated name keeps its last value.
using StringMap = std::map<std::string, std::string>;

// Fills map (emptied first) from items separated by separator; skip characters,
// CR and LF before an item are passed over; double quotes group an item.
void ReadFieldList(std::string_view text, char separator, char skip, bool decode, StringMap& map);
std::string UrlDecode(std::string_view text);
// The query value of the name (without regard to case), else the cookie of
// exactly that name, else "".
std::string FindRequestValue(std::string_view name, const StringMap& query, const StringMap& cookies);
