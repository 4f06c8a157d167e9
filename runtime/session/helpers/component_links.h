#pragma once
// A component as a session's component table keeps it: the object with its
// faces, found once, when the table makes the component. Delivery and drawing
// call through these and never ask again where the component lives.
#include "platform/automation/link.h"
#include "runtime/session/helpers/component_drawing.h"
#include "runtime/session/helpers/message_receiver.h"

struct ComponentLinks {
    quellon::Link<IMessageReceiver> receiver;
    quellon::Link<IComponentDrawing> drawing;

    void set(const quellon::Variant& component) {
        receiver.set(component);
        drawing.set(component);
    }
    void reset() { set(quellon::Variant()); }
    // What the table holds: the object, or Empty when making it failed.
    const quellon::Variant& component() const { return receiver.variant(); }
};

// Hands a message to one recipient, the same in both session generations.
// A recipient that is no object fails as a call on it would, the error
// naming forMember. The caller holds the link for the call: a recipient may
// end the session, which drops its table.
void deliverTo(const quellon::Link<IMessageReceiver>& recipient, const quellon::Variant& message,
               std::string_view forMember);
