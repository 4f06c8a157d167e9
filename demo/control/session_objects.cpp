/*
 * Gives access to a session's objects and to the request inside a message, answering Empty where a
 * lookup throws a standard exception. requestItem reads through requestElement, which reads
 * through requestOf, so a failure at either step ends as the text of an Empty variant.
 * SessionComponents asks the session once for a live component and answers from its map until
 * release.
 */
#include "demo/control/session_objects.h"

#include "components/basic/comp_helpers.h"
#include "lib/ihttp.h"
#include "lib/iqapmessage.h"
#include "platform/automation/factory.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

bool live(const Variant& v) {
    const Variant& d = v.deref();
    // A variant can be of object kind and still hold a null pointer, so both are tested.
    return d.isObject() && d.object();
}

// live comes first, as get needs an object to be called on.
bool visibleComponent(const Variant& c) { return live(c) && c.object()->get("visible").toBool(); }

Variant requestOf(const Variant& mess) {
    try {
        return quellon::linkOf<IQApMessage>(mess, "processMessage")->data();
    } catch (const std::exception&) {
        return Variant();
    }
}

Variant requestElement(const Variant& mess, int32_t index) {
    try {
        return quellon::linkOf<IHTTPRequest>(requestOf(mess), "request")->item(index);
    } catch (const std::exception&) {
        return Variant();
    }
}

std::string requestItem(const Variant& mess, int32_t index) { return variantToText(requestElement(mess, index)); }

void sendOnlyTo(quellon::Object& session, int32_t id, const Variant& sender, const std::string& receiver, const Variant& data) {
    Variant args[5] = {id, sender, receiver, msg::RECEIVER_ONLY, data};
    session.invokeByName("sendMessage", quellon::MethodOrGet, args);
}

Variant SessionComponents::find(quellon::Object& session, const std::string& name) {
    if (name.empty()) return Variant();
    if (auto known = found_.find(name); known != found_.end()) return known->second;
    Variant c;
    try {
        Variant args[1] = {name};
        c = session.invokeByName("getComponent", quellon::MethodOrGet, args);
    } catch (const std::exception&) {
        return Variant();  // not on this application's pages
    }
    // Only live components are kept; a name that found none is asked of the session again next
    // time.
    if (live(c)) found_.emplace(name, c);
    return c;
}

Variant SessionComponents::foundBefore(const std::string& name) const {
    const auto known = found_.find(name);
    return known == found_.end() ? Variant() : known->second;
}
