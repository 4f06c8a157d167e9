#pragma once
// The init values given to Init: texts of a name, "=" and a value. Names are
// kept case-folded, so look-ups ignore case; a missing name reads as "".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"

namespace quellon::cfgate {

class InitValues {
public:
    // nullopt unless the value is a one-dimensional array of texts.
    static std::optional<InitValues> from(const Variant& values);

    const std::string& operator[](std::string_view name) const;
    // The value's leading decimal number (0 when it has none).
    int64_t number(std::string_view name) const;

private:
    std::map<std::string, std::string> values_;
};

// The leading decimal number of a text ("12abc" is 12, "x" is 0).
int64_t leadingNumber(std::string_view text);

}  // namespace quellon::cfgate
