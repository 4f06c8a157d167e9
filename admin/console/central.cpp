/*
 * Implements the automation object through which a console reports a disconnect or asks to be
 * released. Its calls are passed on to two hooks that the program installs and that all instances
 * share.
 */
#include "admin/console/central.h"

#include <mutex>

namespace console {
namespace {

// Guards both hooks, because calls may arrive on another thread than the one installing them.
std::mutex hooksMutex;
std::function<void()> disconnectRequest;
std::function<int32_t(const std::string&)> consoleFinder;

}  // namespace

const quellon::ClassInfo& Central::staticClassInfo() {
    static const quellon::ClassInfo info = quellon::ClassInfo::of<Central>(progId, clsid, "Central")
                                               .get("IsConnected", 2, &Central::isConnected)
                                               .put("IsConnected", 2, &Central::setConnected)
                                               .method("unregisterConsole", 1, &Central::unregisterConsole)
                                               .threading("Free");
    return info;
}

void Central::setConnected(bool value) {
    connected_ = value;
    if (value) return;
    // The hook is copied under the lock and called after it is released, so it may itself install
    // a hook without deadlocking.
    std::function<void()> request;
    {
        std::lock_guard lock(hooksMutex);
        request = disconnectRequest;
    }
    if (request) request();
}

int32_t Central::unregisterConsole(const std::string& consoleUid) {
    std::function<int32_t(const std::string&)> finder;
    {
        std::lock_guard lock(hooksMutex);
        finder = consoleFinder;
    }
    // Without an installed finder the answer is the same as for an unknown console.
    return finder ? finder(consoleUid) : consoleNotFound;
}

void Central::setDisconnectRequest(std::function<void()> request) {
    std::lock_guard lock(hooksMutex);
    disconnectRequest = std::move(request);
}

void Central::setConsoleFinder(std::function<int32_t(const std::string&)> finder) {
    std::lock_guard lock(hooksMutex);
    consoleFinder = std::move(finder);
}

}  // namespace console
