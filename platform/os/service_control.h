#pragma once
// Services: programs that run in the background under a name, started and
// stopped by operators. A service is an entry of the registry,
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\<name>, with the values
// DisplayName, ImagePath (the command line) and, optionally, SystemdUnit.
//
// Where the entry names a systemd user unit and the user's service manager
// answers, `systemctl --user` starts and stops it; otherwise the routines start
// the command line as a detached process and stop it with SIGTERM.
//
// The state always comes from the program itself, whoever started it: while
// it lives it holds a lock named after its service in the runtime folder
// (ServiceLock) and writes its state there, start pending until it is ready,
// running, stop pending until it has ended. A service whose lock nobody holds
// is stopped.
//
// Failures are Windows error codes, apart from the state.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quellon::os {

enum ServiceState : int { ServiceStopped = 1, ServiceStartPending = 2, ServiceStopPending = 3, ServiceRunning = 4 };

inline constexpr int errorFileNotFound = 3;            // the program of the command line is missing
inline constexpr int errorServiceRequestTimeout = 1053; // it did not come up (or down) in time
inline constexpr int errorServiceAlreadyRunning = 1056;
inline constexpr int errorServiceDoesNotExist = 1060;
inline constexpr int errorServiceNotActive = 1062;

struct ServiceEntry {
    std::string displayName;
    std::string commandLine;  // program and arguments; double quotes group blanks
    std::string systemdUnit;  // empty: the process back-end
};

struct ServiceStatus {
    int error = 0;  // 0, or why there is no state
    int state = 0;  // a ServiceState when error is 0
};

// Writes (or replaces) the service's registry entry; removes it.
void installService(std::string_view name, const ServiceEntry& entry);
void removeService(std::string_view name);
std::optional<ServiceEntry> serviceEntry(std::string_view name);

ServiceStatus queryService(std::string_view name);
// Nothing when the service has no entry.
std::optional<std::string> serviceDisplayName(std::string_view name);
// Start: 0 once the program runs (it may still be start pending), 1060, 1056, 3 or 1053.
int startService(std::string_view name);
// Stop: 0 once the program was asked to end (it may still be stop pending), 1060 or 1062.
int stopService(std::string_view name);
// The same, then waiting while the service is start pending (or stop pending
// and running), at most `limit`; 1053 when the limit passes.
int startServiceAndWait(std::string_view name, std::chrono::milliseconds limit = std::chrono::seconds(60));
int stopServiceAndWait(std::string_view name, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The program's side: held for the life of the process.
class ServiceLock {
public:
    // Takes the lock (state start pending); held() is false when another live
    // process of the user holds it.
    explicit ServiceLock(std::string_view name);
    ~ServiceLock();
    ServiceLock(const ServiceLock&) = delete;
    ServiceLock& operator=(const ServiceLock&) = delete;

    bool held() const { return fd_ >= 0; }
    void setState(ServiceState state);

private:
    int fd_ = -1;
};

}  // namespace quellon::os
