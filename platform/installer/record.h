#pragma once
// A record of the installer: numbered fields (0 is the format template),
// each empty, a text or an integer.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/automation/api.h"

namespace quellon::installer {

class QUELLON_API Record {
public:
    explicit Record(unsigned fieldCount = 0) : fields_(fieldCount + 1) {}

    unsigned fieldCount() const { return static_cast<unsigned>(fields_.size() - 1); }
    bool valid(unsigned field) const { return field < fields_.size(); }
    bool isNull(unsigned field) const;
    // A text field as it is, an integer in decimal, empty when null.
    std::string text(unsigned field) const;
    // An integer field, a text read as a whole decimal number, else nothing.
    std::optional<int32_t> integer(unsigned field) const;
    void setText(unsigned field, std::string value);
    void setInteger(unsigned field, int32_t value);

private:
    std::vector<std::variant<std::monostate, std::string, int32_t>> fields_;
};

}  // namespace quellon::installer
