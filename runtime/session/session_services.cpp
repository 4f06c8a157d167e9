// What the session offers its components.
#include <cerrno>

#include "platform/automation/factory.h"
#include "runtime/session/helpers/session_renewal.h"
#include "runtime/session/helpers/session_text.h"
#include "runtime/session/session.h"

using quellon::Ref;
using quellon::Variant;

// Returns an empty value when the name is unknown.
Variant TSession::getComponent(const std::string& name) {
    TComponentView* v = getComponentView(name, "TSession.getComponent");
    return v ? v->component() : Variant();
}

// The root has no parent, so asking for its parent gives an empty value without a log line. An
// unknown name also gives an empty value, but is logged. A single instance used in several places
// reports the parent under which it was first created.
Variant TSession::getParentComponent(const std::string& childName) {
    std::vector<TComponentView*> views = findViews(childName);
    if (views.empty()) {
        log(2, "TSession.getParentComponent.2", "Cannot find component with specified name. [Component name: " + childName + "]");
        return Variant();
    }
    if (views.size() > 1)
        log(2, "TSession.getParentComponent.1",
            "Name and path of requested component must be unique. [Component name: " + childName + "]");
    TComponentView* parent = views.front()->parent;
    return parent ? parent->component() : Variant();
}

// Returns a table from full name to component. A known component without children gives an empty
// table, an unknown name an empty value, so callers can tell the two apart.
Variant TSession::getChildComponents(const std::string& parentName) {
    std::vector<TComponentView*> views = findViews(parentName);
    if (views.empty()) {
        log(2, "TSession.getChildComponents.2", "Cannot find component with specified name. [Component name: " + parentName + "]");
        return Variant();
    }
    if (views.size() > 1)
        log(2, "TSession.getChildComponents.1",
            "Name and path of parent component must be unique. [Component name: " + parentName + "]");
    Ref<quellon::Object> table = quellon::createObject("QApLib.HTable");
    for (TComponentView* child : views.front()->children) table->call("add", {child->fullName, child->component()});
    return table;
}

// Gives the child chosen by a SET_FOCUS message, or an empty value if the component is unknown or
// has no focused child.
Variant TSession::getFocusedComponent(const std::string& name) {
    TComponentView* v = getComponentView(name, "TSession.getComponentView");
    return v && v->focusedChild ? v->focusedChild->component() : Variant();
}

// Empty until setInitList has supplied a list; initText relies on this for its text lookups.
Variant TSession::getInitValue(const std::string& key) {
    if (!initList_.isObject() || !initList_.object()) return Variant();
    return initList_.object()->call("getValueByKey", {key});
}

Variant TSession::getService(const std::string& serviceName) {
    if (!globals_.isObject() || !globals_.object()) return Variant();
    return globals_.object()->call("getValueByKey", {serviceName});
}

std::string TSession::getText(const std::string& key) {
    return sessionText(key, language_, texts_);
}

// The new ID is derived from the present one and stored at once, so the id property and the next
// renewal both start from it. A missing user is passed on as an empty name.
std::string TSession::renewSessionID(bool loggedIn, std::optional<std::string> user) {
    id_ = renewedSessionId(globals_, id_, loggedIn, user.value_or(std::string()));
    return id_;
}

// The module host is created on first use and then shared by later callers until kill releases it.
// If the object cannot be created, the error is logged, an empty value is returned and the next
// call tries again.
Variant TSession::isconn() {
    if (moduleHost_.isObject() && moduleHost_.object()) return moduleHost_;
    try {
        std::string progId = initText("ISConnClassInterface");
        Ref<quellon::Object> host = quellon::createObject(progId);
        moduleHost_ = host;
        host->call("init", {globals_});
        log(1, "TSession.getIsConn", "New instance of ISConnector created.");
    } catch (const std::exception& e) {
        writeLogLine(3, "TSession.getISConn", errno, std::string("Cannot initialize ISConnector. [") + e.what() + "]");
    }
    return moduleHost_;
}
