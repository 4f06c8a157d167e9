// quellon-webhost [--config FILE] [--listen ADDRESS:PORT]
// Serves until SIGINT or SIGTERM, or until the run that supervises it ends
// (platform/os/stop_signals.h), then stops gracefully and exits 0 (1 when an
// extension call would not end within the stop time).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "outside/webhost/config.h"
#include "outside/webhost/server.h"
#include "platform/os/memory.h"
#include "platform/os/stop_signals.h"

using namespace quellon::webhost;

namespace {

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
    try {
        server.start();
    } catch (const std::exception& e) {
        std::cerr << "quellon-webhost: " << e.what() << "\n";
        return 1;
    }
    std::string host = server.address().find(':') != std::string::npos ? "[" + server.address() + "]" : server.address();
    std::cout << "quellon-webhost listening on http://" << host << ":" << server.port() << "/" << std::endl;

    quellon::os::waitForStop();
    std::cerr << "quellon-webhost: stopping\n";
    if (!server.stop()) {
        std::cerr.flush();
        std::_Exit(1);
    }
    return 0;
}
