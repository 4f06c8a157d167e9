#pragma once
// The localizer's formatting, early-bound for the components of this process:
// a grid formats every value cell of every row through it.
#include <span>
#include <string>

#include "platform/automation/api.h"
#include "platform/automation/link.h"
#include "platform/automation/variant.h"

class QUELLON_API ILocalizerFormat {
public:
    // What the member "format" answers for the value and the format (an
    // empty format formats by the value's kind).
    virtual std::string formatText(const quellon::Variant& item, const std::string& format) = 0;

protected:
    ~ILocalizerFormat() = default;
};

// An empty format is left out of the call, as the member takes it.
template <>
class quellon::ByName<ILocalizerFormat> final : public ILocalizerFormat {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    std::string formatText(const quellon::Variant& item, const std::string& format) override {
        quellon::Variant args[2] = {item, format};
        return o_.invokeByName("format", quellon::MethodOrGet, std::span<quellon::Variant>(args, format.empty() ? 1 : 2))
            .toText();
    }

private:
    quellon::Object& o_;
};
