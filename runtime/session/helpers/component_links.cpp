#include "runtime/session/helpers/component_links.h"

void deliverTo(const quellon::Link<IMessageReceiver>& recipient, const quellon::Variant& message, IQApMessage* face,
               std::string_view forMember) {
    IMessageReceiver& r = faceOf(recipient, forMember);
    if (face) r.processKnownMessage(message, *face);
    else r.processMessage(message);
}
