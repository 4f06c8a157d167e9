#pragma once
// The message object's early-bound interface. Members in slot order.
#include <string>

#include "platform/automation/object.h"

class QUELLON_API IQApMessage {
public:
    virtual void init(int32_t id, const quellon::Variant& sender, const std::string& receiver, int32_t flags,
                      const quellon::Variant& data) = 0;
    virtual int32_t id() = 0;
    virtual quellon::Variant sender() = 0;
    virtual std::string receiver() = 0;
    virtual int32_t flags() = 0;
    virtual quellon::Variant data() = 0;

protected:
    ~IQApMessage() = default;
};
