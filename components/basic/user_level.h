#pragma once
// The user component's level, early-bound for the components of this process:
// every component asks it whenever it decides whether it is shown or enabled.
#include <cstdint>

#include "platform/automation/api.h"

class QUELLON_API IUserLevel {
public:
    virtual int32_t accessLevel() const = 0;

protected:
    ~IUserLevel() = default;
};
