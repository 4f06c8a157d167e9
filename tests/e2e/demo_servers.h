#pragma once
// The demo's processes for one test: the application server and the web host
// on a free loopback port, each in a run folder of its own, stopped (SIGTERM,
// then SIGKILL) when the object goes.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

// Sets name=value in [section] of an INI file of a run: the line of that name
// is replaced, or a line is added at the end of the section.
void setIniValue(const std::filesystem::path& file, const std::string& section, const std::string& name,
                 const std::string& value);

class DemoServers {
public:
    using Configure = std::function<void(const std::filesystem::path& runDir)>;
    // loadDelayMs: how long the application server waits before it loads the demo.
    // configure: changes the run's configuration (demo.ini, webhost.conf, …)
    // after demo/prepare.sh has written it, before the processes start.
    explicit DemoServers(const std::string& name, bool allowDebug = false, int loadDelayMs = 0, const Configure& configure = {});
    ~DemoServers();

    int port() const { return port_; }
    const std::filesystem::path& runDir() const { return run_; }
    // What the application server wrote on standard error after it began serving.
    std::string appServerErrors() const;
    pid_t appServer() const { return appPid_; }
    pid_t webHost() const { return webPid_; }
    // Stops the web host with SIGTERM and gives its exit status.
    int stopWebHost();
    // Stops the application server with SIGTERM (one) and waits for it to end.
    void stopAppServer();
    // Stops the application server with SIGTERM and starts it again on the same run folder.
    void restartAppServer();
    // Kills the application server (SIGKILL), as a crash ends it; startAppServer starts it again.
    void killAppServer();
    // Starts the application server on the run folder again, after stopAppServer.
    void startAppServer();
    // The run's connector processes: the connector program with the run's ERP folder.
    std::set<pid_t> connectorProcesses() const { return processesOf("CFGate"); }
    // The run's connector pools (one per application).
    std::set<pid_t> poolProcesses() const { return processesOf("NF20Gate"); }
    // The run's processes of a program of the build (by its file name) with the run's ERP folder.
    std::set<pid_t> processesOf(const std::string& program) const;

private:
    void release();
    std::filesystem::path run_;
    pid_t appPid_ = -1, webPid_ = -1;
    int port_ = 0;
};

// The run's connector processes stopped (SIGSTOP) while it lives, so that the ERP answers late.
class HeldConnectors {
public:
    explicit HeldConnectors(const DemoServers& demo);
    ~HeldConnectors() { release(); }
    HeldConnectors(const HeldConnectors&) = delete;
    HeldConnectors& operator=(const HeldConnectors&) = delete;
    // The processes held: none when the run has no connector.
    const std::set<pid_t>& pids() const { return pids_; }
    // Lets them go on (SIGCONT).
    void release();

private:
    std::set<pid_t> pids_;
};
