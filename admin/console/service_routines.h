#pragma once
// The console's service-control routines: query, start and stop a service by
// name and the texts of states and error codes. Starting and stopping wait
// for the service to settle, at most serviceWaitLimit(), and keep the windows
// painting meanwhile (the pauses go through the UI services). A failed query
// is an error, never a state: callers compare states only when error is 0.
#include <chrono>
#include <string>

#include "platform/os/service_control.h"
#include "platform/ui/ui_services.h"

namespace console {

// What the routines ask of the platform: the real one drives platform/os;
// tests script states.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual quellon::os::ServiceStatus query(const std::string& name) = 0;
    virtual std::optional<std::string> displayName(const std::string& name) = 0;
    virtual int start(const std::string& name) = 0;
    virtual int stop(const std::string& name) = 0;
};

ServiceControl& platformServiceControl();

// The setting ServiceWaitSeconds (HKEY_LOCAL_MACHINE\Software\Dravonix\Quellon\Central):
// how long a start or stop waits for the service; 120 seconds when unset.
std::chrono::milliseconds serviceWaitLimit();

// The state (1..7) or the error code of the failed query, in one integer.
int queryServiceState(ServiceControl& sc, const std::string& name);
// "<Unknown>" when the name cannot be read.
std::string getServiceDisplayText(ServiceControl& sc, const std::string& name);
// 0 or the error code of the failed step; 1053 when the wait passes the limit.
int startServiceAndWait(ServiceControl& sc, quellon::ui::UiServices& ui, const std::string& name,
                        std::chrono::milliseconds limit);
int stopServiceAndWait(ServiceControl& sc, quellon::ui::UiServices& ui, const std::string& name,
                       std::chrono::milliseconds limit);
// Empty for a code or state without text.
std::string serviceErrorText(int code);
std::string serviceStateText(int state, bool shortForm);

}  // namespace console
