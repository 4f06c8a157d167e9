#include "runtime/session/helpers/component_links.h"

void deliverTo(const quellon::Link<IMessageReceiver>& recipient, const quellon::Variant& message,
               std::string_view forMember) {
    faceOf(recipient, forMember).processMessage(message);
}
