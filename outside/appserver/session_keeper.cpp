#include "outside/appserver/session_keeper.h"

#include "outside/appserver/server_application.h"

const quellon::ClassInfo& SessionKeeper::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<SessionKeeper>("QLServer.SessionKeeper", "{5B0E2F6C-8D41-4A7B-9E3C-2F6A1D8B4C70}",
                                              "SessionKeeper")
            .outMethod("renewSessionID", 1, &SessionKeeper::renewSessionID)
            .get("endedToMakeRoom", 2, &SessionKeeper::endedToMakeRoom)
            .outMethod("endMadeForRenewedId", 3, &SessionKeeper::endMadeForRenewedId)
            .notCreatable();
    return info;
}

std::string SessionKeeper::renewSessionID(const std::string& sid, bool loggedIn, std::optional<std::string> user) {
    // Held for the call, so that the application cannot go while it runs.
    std::lock_guard lock(app_->mutex);
    if (!app_->app || sid != sid_) return {};
    std::string fresh = app_->app->renewSession(sid_, loggedIn, user.value_or(std::string()));
    if (!fresh.empty()) sid_ = fresh;
    return fresh;
}

bool SessionKeeper::endMadeForRenewedId() {
    std::optional<quellon::Ref<quellon::Object>> renewed;
    {
        std::lock_guard lock(app_->mutex);
        if (app_->app) renewed = app_->app->endMadeForRenewedId(sid_);
    }
    if (!renewed) return false;
    // Outside the lock: the request that renewed the ID may renew it once more through its own keeper.
    ServerApplication::awaitAnswerOf(*renewed);
    return true;
}

void SessionKeeper::detach(Application& app) {
    std::lock_guard lock(app.mutex);
    app.app = nullptr;
}
