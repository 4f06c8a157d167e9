#pragma once
// A value object crosses to another process as a copy of its state and is
// rebuilt there from its class, as value objects are marshalled by value on
// the platform this system replaces: the receiver then calls its own copy
// without a round trip per call. What the receiver changes stays with it.
#include "platform/automation/object.h"

namespace quellon {

class ByValue {
public:
    // The whole state, made only of values and objects that can cross.
    virtual Variant saveValue() const = 0;
    // Replaces the state with a saved one; a state this class did not save
    // fails with an AutomationError.
    virtual void loadValue(const Variant& state) = 0;
    // As loadValue, for a state the caller no longer needs: a class may take
    // what it holds over instead of copying it.
    virtual void takeValue(Variant&& state) { loadValue(state); }

protected:
    ~ByValue() = default;
};

}  // namespace quellon
