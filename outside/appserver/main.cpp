// quellon-appserver: hosts the applications of its configuration, registers
// its application holder and its administration object in the running object
// table and serves until SIGINT or SIGTERM, or until the run that supervises
// it ends (platform/os/stop_signals.h). A service manager that started it
// hears when it serves, that it still does, and when it stops
// (platform/os/service_notify.h).
//
//   quellon-appserver [--service <name>] [<configuration file>]
//   quellon-appserver /regserver [<configuration file>]
//   quellon-appserver /unregserver
//
// Without a configuration file it reads QLServer.conf in its own folder. It
// holds the lock of its service (QuellonServerService unless --service names
// another) while it lives, so the service routines see it whoever started it.
// /regserver registers the administration class, the server key
// (HKEY_LOCAL_MACHINE\Software\Dravonix\Quellon\Server: CLSID, CurrentVersion)
// and the service entry with this program and the configuration file as its
// command line; /unregserver removes them.
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "outside/appserver/application_server_admin.h"
#include "outside/appserver/server_config.h"
#include "platform/automation/factory.h"
#include "platform/os/file_version.h"
#include "platform/os/memory.h"
#include "platform/os/process.h"
#include "platform/os/service_control.h"
#include "platform/os/service_notify.h"
#include "platform/os/stop_signals.h"
#include "platform/registry/registry.h"
#include "platform/rot/rot.h"
#include "platform/rpc/call_chain.h"
#include "platform/ui/window_messages.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* serverKey = "HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Server";
constexpr const char* defaultService = "QuellonServerService";

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

fs::path self() { return fs::read_symlink("/proc/self/exe"); }

// Its service manager's question, asked as the web server extension asks it: over a new connection
// to the holder's socket, the holder's application of a key that names none. The holder answers it
// from its table, waiting for no application. An error, a timeout included, is no answer.
bool holderAnswers(std::chrono::milliseconds bound) {
    quellon::rpc::ReplyTimeout within(bound, quellon::rpc::ReplyTimeout::Scope::Upkeep);
    quellon::Variant key[1] = {quellon::Variant(std::string())};
    quellon::rot::getObjectOverItsSocket(holderRotName)->invokeByName("GetApplication", quellon::Method, key);
    return true;
}

int registerServer(const fs::path& config, bool add) {
    static const quellon::ClassInfo* const classes[] = {&ApplicationServerAdmin::staticClassInfo()};
    try {
        auto& reg = quellon::registry::Registry::system();
        if (!add) {
            quellon::unregisterClasses(classes);
            reg.deleteKey(serverKey);
            quellon::os::removeService(defaultService);
            return 0;
        }
        quellon::registerClasses(classes, self().string(), true);
        reg.setValue(serverKey, "CLSID", std::string(ApplicationServerAdmin::clsid));
        reg.setValue(serverKey, "CurrentVersion", quellon::os::fileVersion(self()).text());
        std::string command = "\"" + self().string() + "\"";
        if (!config.empty()) command += " \"" + fs::absolute(config).string() + "\"";
        quellon::os::installService(defaultService, {"Quellon Server", command, ""});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quellon-appserver: %s\n", e.what());
        return 1;
    }
}

}  // namespace

// A runtime folder that it refuses (one that others may enter), or any other fault before it
// serves, ends it with the message and a non-zero code, not an abort.
int main(int argc, char** argv) try {
    quellon::os::useHugePageHeap(argv);
    std::string service = defaultService;
    fs::path configFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string flag = lower(a);
        if (flag == "/regserver" || flag == "-regserver") return registerServer(i + 1 < argc ? argv[i + 1] : "", true);
        if (flag == "/unregserver" || flag == "-unregserver") return registerServer({}, false);
        if (flag == "-embedding" || flag == "/embedding") {
            std::fprintf(stderr, "quellon-appserver: the server's objects are not made on demand: start the server\n");
            return 2;
        }
        if (a == "--service" && i + 1 < argc) service = argv[++i];
        else if (configFile.empty() && !a.empty() && a[0] != '-') configFile = a;
        else {
            std::fprintf(stderr, "usage: quellon-appserver [--service <name>] [<configuration file>] | /regserver [<configuration file>] | /unregserver\n");
            return 2;
        }
    }
    if (configFile.empty()) configFile = quellon::os::programFolder() / "QLServer.conf";

    quellon::os::takeStopSignals();  // before any thread starts
    quellon::os::takeServiceManager();

    quellon::os::ServiceLock serviceLock(service);
    if (!serviceLock.held()) {
        std::fprintf(stderr, "quellon-appserver: the service %s runs already\n", service.c_str());
        return 1;
    }
    ServerConfig config;
    try {
        config = readServerConfig(configFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quellon-appserver: %s\n", e.what());
        return 1;
    }
    ServerLog log(quellon::os::programFolder() / "QLServer.log");
    log.write("Server starting with " + configFile.string());

    auto holder = quellon::make<ApplicationHolder>();
    auto admin = quellon::make<ApplicationServerAdmin>(
        configFile, config, holder, log,
        [](uint32_t message, int32_t step) { quellon::ui::broadcastMessage(message, step, 0); },
        [](const std::string& path) { return quellon::os::fileVersion(path).text(); });
    // Before the holder is found: until they are loaded the applications answer "loading".
    admin->startAutomatic(std::chrono::milliseconds(config.loadDelayMs));

    quellon::rot::Cookie holderCookie = 0, adminCookie = 0;
    try {
        holderCookie = quellon::rot::registerObject(holderRotName, holder);
        adminCookie = quellon::rot::registerObject(ApplicationServerAdmin::rotName(), admin);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quellon-appserver: cannot register in the running object table: %s\n", e.what());
        log.write(std::string("Server cannot start: ") + e.what());
        admin->shutDown();
        return 1;
    }
    serviceLock.setState(quellon::os::ServiceRunning);

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread reaper([&] {
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, std::chrono::seconds(config.expiryCheckSeconds), [&] { return stopping; })) {
            lock.unlock();
            for (const auto& app : holder->applications()) app->expireIdleSessions();
            admin->dropDeadConsoles();
            lock.lock();
        }
    });

    log.write("Server started");
    std::fprintf(stderr, "quellon-appserver: serving %zu application(s)\n", config.applications.size());
    quellon::os::notifyServiceManager("READY=1");
    {
        quellon::os::Heartbeat heartbeat(holderAnswers);
        quellon::os::waitForStop();
        quellon::os::notifyServiceManager("STOPPING=1");
    }

    serviceLock.setState(quellon::os::ServiceStopPending);
    log.write("Server stopping");
    quellon::rot::revoke(adminCookie);
    quellon::rot::revoke(holderCookie);
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    reaper.join();
    admin->shutDown();
    // What the server started and did not end with its applications (a pool or a connector that is
    // stopped or hangs, or one whose pool was ended) ends with it.
    if (const int ended = quellon::os::endGroupFollowers(std::chrono::seconds(1), std::chrono::seconds(2)))
        std::fprintf(stderr, "quellon-appserver: %d process(es) that it started did not end with it and were ended\n", ended);
    log.write("Server stopped");
    std::fprintf(stderr, "quellon-appserver: stopped\n");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "quellon-appserver: %s\n", e.what());
    return 1;
}
