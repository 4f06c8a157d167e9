#pragma once
// The outer session's early-bound entry, for a caller in the same process.
#include <string>

#include "platform/automation/object.h"

class QUELLON_API IQApSession {
public:
    // Serves one request; false when it was refused or failed.
    virtual bool GetResponse(const quellon::Variant& request, quellon::Variant& response, std::string& sid,
                             int16_t access) = 0;

protected:
    ~IQApSession() = default;
};
