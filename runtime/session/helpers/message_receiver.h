#pragma once
// A component of this process as the session that delivers it a message sees
// it: its name and its processMessage, called early-bound instead of through
// its class table. A class offers this face only where its table binds the
// members "name" and "processMessage" to these same functions, so that the
// two ways of calling are one.
#include <string>

#include "platform/automation/api.h"
#include "platform/automation/variant.h"

class QUELLON_API IMessageReceiver {
public:
    virtual const std::string& receiverName() const = 0;
    virtual void processMessage(const quellon::Variant& mess) = 0;

protected:
    ~IMessageReceiver() = default;
};
