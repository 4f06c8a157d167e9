#pragma once
// The localizer's formatting, early-bound for the components of this process:
// a grid formats every value cell of every row through it.
#include <string>

#include "platform/automation/api.h"
#include "platform/automation/variant.h"

class QUELLON_API ILocalizerFormat {
public:
    // What the member "format" answers for the value and the format (an
    // empty format formats by the value's kind).
    virtual std::string formatText(const quellon::Variant& item, const std::string& format) = 0;

protected:
    ~ILocalizerFormat() = default;
};
