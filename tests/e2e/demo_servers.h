#pragma once
// The demo's processes for one test: the application server and the web host
// on a free loopback port, each in a run folder of its own, stopped (SIGTERM,
// then SIGKILL) when the object goes.
#include <sys/types.h>

#include <filesystem>
#include <string>

class DemoServers {
public:
    // loadDelayMs: how long the application server waits before it loads the demo.
    explicit DemoServers(const std::string& name, bool allowDebug = false, int loadDelayMs = 0);
    ~DemoServers();

    int port() const { return port_; }
    const std::filesystem::path& runDir() const { return run_; }
    pid_t appServer() const { return appPid_; }
    // Stops the web host with SIGTERM and gives its exit status.
    int stopWebHost();

private:
    std::filesystem::path run_;
    pid_t appPid_ = -1, webPid_ = -1;
    int port_ = 0;
};
