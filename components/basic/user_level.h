#pragma once
// The user component's level, early-bound for the components of this process:
// every component asks it whenever it decides whether it is shown or enabled.
#include <cstdint>

#include "platform/automation/api.h"
#include "platform/automation/link.h"

class QUELLON_API IUserLevel {
public:
    virtual int32_t accessLevel() const = 0;

protected:
    ~IUserLevel() = default;
};

template <>
class quellon::ByName<IUserLevel> final : public IUserLevel {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    int32_t accessLevel() const override { return o_.invokeByName("accessLevel", quellon::PropertyGet, {}).toI4(); }

private:
    quellon::Object& o_;
};
