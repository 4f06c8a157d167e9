#include "outside/appserver/session_keeper.h"

#include "outside/appserver/server_application.h"

const quellon::ClassInfo& SessionKeeper::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<SessionKeeper>("QLServer.SessionKeeper", "{5B0E2F6C-8D41-4A7B-9E3C-2F6A1D8B4C70}",
                                              "SessionKeeper")
            .outMethod("renewSessionID", 1, &SessionKeeper::renewSessionID)
            .notCreatable();
    return info;
}

std::string SessionKeeper::renewSessionID(const std::string& sid, bool loggedIn) {
    // Held for the call, so that the application cannot go while it runs.
    std::lock_guard lock(mutex_);
    return app_ ? app_->renewSession(sid, loggedIn) : std::string();
}

void SessionKeeper::detach() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
}
