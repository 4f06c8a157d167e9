/*
 * Ties the server's registration, its live connection and its operating system service together
 * for the console. The programmatic name is looked up once at construction, while service state is
 * queried afresh on every call. Starting, stopping and display texts go through the shared service
 * routines with the injected service control.
 */
#include "admin/console/console_model.h"

#include "platform/os/process.h"
#include "platform/registry/registry.h"

namespace console {

ServerObject::ServerObject(ServiceControl& services, quellon::ui::UiServices& ui) : services_(services), ui_(ui) {
    progId = readServerProgId();
}

std::string ServerObject::readServerProgId() {
    try {
        auto& r = quellon::registry::Registry::system();
        auto clsid = r.text(serverKey, "CLSID");
        if (!clsid || clsid->empty()) return {};
        // Two lookups in a row: the server key yields the class identifier, and that identifier's
        // ProgID key yields the name.
        auto progId = r.text("HKEY_CLASSES_ROOT\\CLSID\\" + *clsid + "\\ProgID", "");
        return progId ? *progId : std::string();
    } catch (const std::exception&) {
        // The constructor calls this, so a registry failure must end as an empty name and not as
        // an exception.
        return {};
    }
}

Variant ServerObject::readServerInfo() {
    if (!connected || !server) return {};
    return server->call("getServerInfo");
}

std::string ServerObject::serverLogFileName() { return (quellon::os::programFolder() / "QLServer.log").string(); }

quellon::os::ServiceStatus ServerObject::serviceStatus() { return services_.query(serviceName); }
int ServerObject::serverServiceState() { return queryServiceState(services_, serviceName); }

std::string ServerObject::serviceStateText(bool shortForm) {
    auto s = serviceStatus();
    return s.error ? std::string() : console::serviceStateText(s.state, shortForm);
}

std::string ServerObject::displayName() { return getServiceDisplayText(services_, serviceName); }
int ServerObject::startServerService() { return startServiceAndWait(services_, ui_, serviceName, serviceWaitLimit()); }
int ServerObject::stopServerService() { return stopServiceAndWait(services_, ui_, serviceName, serviceWaitLimit()); }
std::string ServerObject::serviceErrorText(int code) { return console::serviceErrorText(code); }

bool ServerObject::isServiceRunning() {
    // A failed query or a pending state makes both this and isServiceStopped false, so neither is
    // the negation of the other.
    auto s = serviceStatus();
    return s.error == 0 && s.state == quellon::os::ServiceRunning;
}

bool ServerObject::isServiceStopped() {
    auto s = serviceStatus();
    return s.error == 0 && s.state == quellon::os::ServiceStopped;
}

}  // namespace console
