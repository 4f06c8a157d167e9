#pragma once
// The supervisor of one server of `./quellon run`, as a service manager runs a service: it starts
// the server in a session of its own, starts it again when it ends without being asked to, and ends
// and starts again one that is hung: one that has not told "WATCHDOG=1" within the watchdog's bound
// (platform/os/service_notify.h). README.md says what it does and prints.
#include <chrono>
#include <string>
#include <vector>

struct Supervision {
    // What the run's output calls the server ("the web host").
    std::string what;
    // Its program and arguments.
    std::vector<std::string> command;
    // How long a server that serves may go without a heartbeat.
    std::chrono::milliseconds watchdog{std::chrono::seconds(10)};
};

// Supervises until the server ends on request (0), the supervisor is asked to end or the run's
// shell is gone (0, the server ended), or the server failed too often in a row (1).
int supervise(const Supervision& supervision);
