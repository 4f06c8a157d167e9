#pragma once
// QLCentral.Central: the console's callback object, which the application
// server (and service consoles) call on threads of their own. Nothing here
// waits for the main thread: dropping the console only sets the flag and
// queues the disconnect, because the main thread may itself be inside a call
// of the server that is dropping it.
#include <functional>
#include <string>

#include "platform/automation/classinfo.h"

namespace console {

class Central final : public quellon::Object {
public:
    static constexpr const char* progId = "QLCentral.Central";
    static constexpr const char* clsid = "{97BD07D4-50BB-11D4-B7C2-0000E85A1BF3}";
    static constexpr int32_t consoleNotFound = -15;

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    bool isConnected() const { return connected_.load(); }
    void setConnected(bool value);
    int32_t unregisterConsole(const std::string& consoleUid);

    // Process-wide: how a drop reaches the main thread (posting a window
    // message), and who looks a service console up; both must not block.
    static void setDisconnectRequest(std::function<void()> request);
    static void setConsoleFinder(std::function<int32_t(const std::string&)> finder);

private:
    std::atomic<bool> connected_{false};
};

}  // namespace console
