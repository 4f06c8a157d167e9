// quellon-webhost [--config FILE] [--listen ADDRESS:PORT]
// Serves until SIGINT or SIGTERM, or until the run that supervises it ends
// (platform/os/stop_signals.h), then stops gracefully and exits 0 (1 when an
// extension call would not end within the stop time). A service manager that
// started it hears when it serves, that it still does, and when it stops
// (platform/os/service_notify.h).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "outside/webhost/config.h"
#include "outside/webhost/server.h"
#include "platform/os/memory.h"
#include "platform/os/service_notify.h"
#include "platform/os/stop_signals.h"

using namespace quellon::webhost;
using namespace std::chrono_literals;

namespace {

// A port that another process holds is often free again within seconds (a
// web host of before still ending): the host tries again every quarter second
// for this long before it gives up. Its supervisor counts a host that gave up
// as a failure like any other, so a port taken for good ends `./quellon run`
// after its tries, saying why, rather than leaving it waiting unseen.
constexpr auto portPatience = 5s;

int usage() {
    std::cerr << "usage: quellon-webhost [--config FILE] [--listen ADDRESS:PORT]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    quellon::os::useHugePageHeap(argv);
    std::string configFile, listen;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--config" || a == "-c") && i + 1 < argc) configFile = argv[++i];
        else if (a == "--listen" && i + 1 < argc) listen = argv[++i];
        else return usage();
    }

    quellon::os::takeStopSignals();  // before the server starts its threads
    quellon::os::takeServiceManager();

    Config cfg;
    try {
        if (!configFile.empty()) cfg = loadConfig(configFile);
        if (!listen.empty()) {
            Config over = parseConfig("[Server]\nListen = " + listen + "\n", ".");
            cfg.listenAddress = over.listenAddress;
            cfg.port = over.port;
        }
    } catch (const ConfigError& e) {
        std::cerr << "quellon-webhost: " << e.what() << "\n";
        return 2;
    }

    Server server(cfg);
    const auto began = std::chrono::steady_clock::now();
    for (bool said = false;; said = true) {
        try {
            server.start();
            break;
        } catch (const AddressInUse& e) {
            if (std::chrono::steady_clock::now() - began >= portPatience) {
                std::cerr << "quellon-webhost: " << e.what() << ", for " << portPatience.count()
                          << " s: another program holds the port\n";
                return 1;
            }
            if (!said)
                std::cerr << "quellon-webhost: " << e.what() << "; trying again for " << portPatience.count() << " s\n";
            if (quellon::os::waitForStop(250ms)) return 0;
        } catch (const std::exception& e) {
            std::cerr << "quellon-webhost: " << e.what() << "\n";
            return 1;
        }
    }
    std::string host = server.address().find(':') != std::string::npos ? "[" + server.address() + "]" : server.address();
    std::cout << "quellon-webhost listening on http://" << host << ":" << server.port() << "/" << std::endl;

    quellon::os::notifyServiceManager("READY=1");
    {
        quellon::os::Heartbeat heartbeat([&server](std::chrono::milliseconds bound) { return server.answers(bound); });
        quellon::os::waitForStop();
        quellon::os::notifyServiceManager("STOPPING=1");
    }
    std::cerr << "quellon-webhost: stopping\n";
    if (!server.stop()) {
        std::cerr.flush();
        std::_Exit(1);
    }
    return 0;
}
