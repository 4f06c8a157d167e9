/*
 * Passes a message on through a link that must hold a recipient.
 */
#include "runtime/session/helpers/component_links.h"

void deliverTo(const quellon::Link<IMessageReceiver>& recipient, const quellon::Variant& message,
               std::string_view forMember) {
    recipient.need(forMember).processMessage(message);
}
