#pragma once
// The application's init values as the mail manager reads them: texts of a
// name, "=" and a value; a name is found without regard to case, the first
// match counting; a missing value reads as the empty text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellon::mail {

class InitValueList {
public:
    std::vector<std::string> lines;

    std::string value(std::string_view name) const;
    // On only when the value is exactly "1".
    bool flag(std::string_view name) const { return value(name) == "1"; }
    // A whole number (blanks around it allowed); nullopt when missing or not a number.
    std::optional<long long> number(std::string_view name) const;
};

// A text split into lines at every line break.
std::vector<std::string> textLines(std::string_view text);

}  // namespace quellon::mail
