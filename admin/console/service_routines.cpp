/*
 * Drives services through the ServiceControl interface and translates their states and codes into
 * text. A start or stop first issues its request, then polls about once a second until the state
 * leaves a waiting set, a query fails or the limit passes. Time is counted from before the
 * request, so a slow request uses up part of the limit. Window events are processed between polls,
 * which means that other handlers can run before these functions return.
 */
#include "admin/console/service_routines.h"

#include <algorithm>
#include <map>

#include "platform/os/clock.h"
#include "platform/registry/registry.h"

namespace console {
namespace os = quellon::os;
using namespace std::chrono_literals;

namespace {

// Forwards to the platform functions and holds no state, so one shared instance serves all
// callers.
class PlatformServiceControl final : public ServiceControl {
public:
    os::ServiceStatus query(const std::string& name) override { return os::queryService(name); }
    std::optional<std::string> displayName(const std::string& name) override { return os::serviceDisplayName(name); }
    int start(const std::string& name) override { return os::startService(name); }
    int stop(const std::string& name) override { return os::stopService(name); }
};

// Pauses while the service is in one of the states that keep the wait going.
// A failed query ends the wait with its error; passing the limit with 1053.
template <class Waiting>
int waitWhile(ServiceControl& sc, quellon::ui::UiServices& ui, const std::string& name,
              std::chrono::milliseconds limit, os::Clock::time_point began, Waiting waiting) {
    for (;;) {
        os::ServiceStatus s = sc.query(name);
        if (s.error != 0) return s.error;
        // The state is tested before the clock, so a service found settled after the limit still
        // counts as success. A service that has already settled returns without any pause.
        if (!waiting(s.state)) return 0;
        // The limit is checked between pauses of one second, so the wait can overrun it by about
        // that long.
        if (os::now() - began >= limit) return os::errorServiceRequestTimeout;
        ui.sleep(1000ms);
        ui.processEvents();
    }
}

}  // namespace

ServiceControl& platformServiceControl() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static PlatformServiceControl sc;
    return sc;
}

std::chrono::milliseconds serviceWaitLimit() {
    try {
        // The setting is read on every call, so a change applies to the next start or stop. A
        // value of 0 leaves a start one look at the state: if it still reads stopped or starting,
        // the result is 1053.
        if (auto v = quellon::registry::Registry::system().number("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Central",
                                                                  "ServiceWaitSeconds"))
            return std::chrono::seconds(*v);
    } catch (const std::exception&) {
        // An unreadable registry leaves the default.
    }
    return 120s;
}

int queryServiceState(ServiceControl& sc, const std::string& name) {
    os::ServiceStatus s = sc.query(name);
    // Error and state share one integer here: 5 can be an access error or a state. Callers that
    // must tell them apart use query and look at its error first.
    return s.error != 0 ? s.error : s.state;
}

std::string getServiceDisplayText(ServiceControl& sc, const std::string& name) {
    auto n = sc.displayName(name);
    return n ? *n : "<Unknown>";
}

int startServiceAndWait(ServiceControl& sc, quellon::ui::UiServices& ui, const std::string& name,
                        std::chrono::milliseconds limit) {
    auto began = os::now();
    if (int rc = sc.start(name)) return rc;
    // A program that has just been started reads as stopped until it is up.
    int rc = waitWhile(sc, ui, name, limit, began, [](int state) {
        return state == os::ServiceStartPending || state == os::ServiceStopped;
    });
    return rc;
}

int stopServiceAndWait(ServiceControl& sc, quellon::ui::UiServices& ui, const std::string& name,
                       std::chrono::milliseconds limit) {
    auto began = os::now();
    if (int rc = sc.stop(name)) return rc;
    // A service needs a moment to begin stopping: the first look comes later.
    ui.sleep(std::min<std::chrono::milliseconds>(5000ms, limit));
    ui.processEvents();
    return waitWhile(sc, ui, name, limit, began,
                     [](int state) { return state == os::ServiceStopPending || state == os::ServiceRunning; });
}

std::string serviceErrorText(int code) {
    static const std::map<int, const char*> texts = {
        {3, "The service binary file could not be found."},
        {5, "The requested access was denied."},
        {6, "The specified handle is invalid."},
        {87, "A parameter that was specified is invalid."},
        {123, "The specified service name is invalid."},
        {1051, "The service cannot be stopped because other running services are dependent on it."},
        {1052, "The requested control code is not valid, or it is unacceptable to the service."},
        {1053, "The service did not respond to the start request in a timely fashion."},
        {1054, "A thread could not be created for the Win32 service."},
        {1055, "The database is locked."},
        {1056, "An instance of the service is already running."},
        {1058, "The service has been disabled."},
        {1060, "The specified service does not exist."},
        {1061, "The requested control code cannot be sent to the service because the state of the service is "
               "SERVICE_STOPPED, SERVICE_START_PENDING, or SERVICE_STOP_PENDING."},
        {1062, "The service has not been started."},
        {1065, "The specified database does not exist."},
        {1068, "The service depends on another service that has failed to start."},
        {1069, "The service could not be logged on."},
        {1072, "The service has been marked for deletion."},
        {1075, "The service depends on a service that does not exist or has been marked for deletion."},
    };
    auto it = texts.find(code);
    // An unlisted code gives an empty string, so the dialog's message then ends after its line
    // break.
    return it == texts.end() ? std::string() : it->second;
}

std::string serviceStateText(int state, bool shortForm) {
    static const char* const shortTexts[] = {"Stopped", "Starting", "Stopping", "Running", "Continue", "Pause", "Paused"};
    static const char* const longTexts[] = {"The service is not running.",      "The service is starting.",
                                            "The service is stopping.",         "The service is running.",
                                            "The service continue is pending.", "The service pause is pending.",
                                            "The service is paused."};
    // States count from 1 and the tables from 0, so state 4 reads index 3, "Running". The check
    // keeps other numbers out of the arrays, but an error code from 1 to 7 would still pass as a
    // state.
    if (state < 1 || state > 7) return {};
    return shortForm ? shortTexts[state - 1] : longTexts[state - 1];
}

}  // namespace console
