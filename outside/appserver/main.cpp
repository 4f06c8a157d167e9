// quellon-appserver: hosts the applications of its configuration, registers
// its application holder in the running object table and serves until
// SIGINT or SIGTERM.
//
//   quellon-appserver <configuration file>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <thread>

#include "outside/appserver/application_holder.h"
#include "outside/appserver/server_config.h"
#include "platform/rot/rot.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quellon-appserver <configuration file>\n");
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // every thread started below inherits it

    ServerConfig config;
    try {
        config = readServerConfig(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quellon-appserver: %s\n", e.what());
        return 1;
    }

    quellon::Ref<ApplicationHolder> holder = quellon::make<ApplicationHolder>();
    for (const auto& a : config.applications) {
        try {
            holder->add(quellon::make<ServerApplication>(a.key, readInitFile(a.initFile)));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quellon-appserver: application %s: %s\n", a.key.c_str(), e.what());
            return 1;
        }
    }

    quellon::rot::Cookie cookie;
    try {
        cookie = quellon::rot::registerObject(holderRotName, holder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quellon-appserver: cannot register in the running object table: %s\n", e.what());
        return 1;
    }

    // Applications load in the background; until then they answer "loading".
    std::vector<std::thread> loaders;
    for (const auto& app : holder->applications())
        loaders.emplace_back([app, delay = config.loadDelayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            app->load();
        });

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread reaper([&] {
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, std::chrono::seconds(config.expiryCheckSeconds), [&] { return stopping; })) {
            lock.unlock();
            for (const auto& app : holder->applications()) app->expireIdleSessions();
            lock.lock();
        }
    });

    std::fprintf(stderr, "quellon-appserver: serving %zu application(s)\n", config.applications.size());
    int sig = 0;
    sigwait(&stopSignals, &sig);

    quellon::rot::revoke(cookie);
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    reaper.join();
    for (auto& t : loaders) t.join();
    for (const auto& app : holder->applications()) app->shutDown();
    std::fprintf(stderr, "quellon-appserver: stopped\n");
    return 0;
}
