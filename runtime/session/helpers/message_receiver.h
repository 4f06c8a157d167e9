#pragma once
// A component as the session that delivers it a message sees it: its name
// and its processMessage. A class of this process offers this face only where
// its table binds the members "name" and "processMessage" to these same
// functions, so that the two ways of calling are one; any other component is
// called through ByName<IMessageReceiver>, by those member names.
#include <string>

#include "platform/automation/classinfo.h"
#include "platform/automation/link.h"

class QUELLON_API IMessageReceiver {
public:
    virtual const std::string& receiverName() const = 0;
    virtual void processMessage(const quellon::Variant& mess) = 0;

protected:
    ~IMessageReceiver() = default;
};

template <>
class quellon::ByName<IMessageReceiver> final : public IMessageReceiver {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    // The name read last: the face hands it by reference.
    const std::string& receiverName() const override {
        name_ = o_.invokeByName("name", quellon::PropertyGet, {}).toText();
        return name_;
    }
    void processMessage(const quellon::Variant& mess) override {
        quellon::Variant args[1] = {mess};
        o_.invokeByName("processMessage", quellon::MethodOrGet, args);
    }

private:
    quellon::Object& o_;
    mutable std::string name_;
};
