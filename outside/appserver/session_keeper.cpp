#include "outside/appserver/session_keeper.h"

#include "outside/appserver/server_application.h"

const quellon::ClassInfo& SessionKeeper::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<SessionKeeper>("QLServer.SessionKeeper", "{5B0E2F6C-8D41-4A7B-9E3C-2F6A1D8B4C70}",
                                              "SessionKeeper")
            .outMethod("renewSessionID", 1, &SessionKeeper::renewSessionID)
            .get("endedToMakeRoom", 2, &SessionKeeper::endedToMakeRoom)
            .outMethod("endMadeForRenewedId", 3, &SessionKeeper::endMadeForRenewedId)
            .get("application", 4, &SessionKeeper::application)
            .method("answered", 5, &SessionKeeper::answered)
            .notCreatable();
    return info;
}

std::string SessionKeeper::renewSessionID(const std::string& sid, bool loggedIn, std::optional<std::string> user) {
    // Held for the call, so that the application cannot go while it runs.
    std::lock_guard lock(app_->mutex);
    if (!app_->app || sid != sid_) return {};
    std::string fresh = app_->app->renewSession(sid_, loggedIn, user.value_or(std::string()));
    if (fresh.empty()) return fresh;
    {
        std::lock_guard answering(app_->answerMutex);
        app_->answering.erase(sid_);
        app_->answering.insert(fresh);
    }
    sid_ = fresh;
    return fresh;
}

int32_t SessionKeeper::endMadeForRenewedId() {
    std::optional<ServerApplication::MadeForRenewed> made;
    {
        std::lock_guard lock(app_->mutex);
        if (app_->app) made = app_->app->endMadeForRenewedId(sid_);
    }
    if (!made) return 0;
    // Outside the lock: the request that renewed the ID may renew it once more through its own keeper.
    // Its answer carries the new ID and goes out before the browser is told to ask again. Real time: a
    // test's clock may stand still.
    if (!made->renewed.empty()) {
        std::unique_lock answering(app_->answerMutex);
        app_->answeredCv.wait_for(answering, ServerApplication::renewedAnswerWait,
                                  [&] { return !app_->answering.contains(made->renewed); });
    }
    return made->first ? 1 : 2;
}

void SessionKeeper::answered() {
    std::string sid;
    {
        std::lock_guard lock(app_->mutex);
        sid = sid_;
    }
    std::lock_guard answering(app_->answerMutex);
    if (app_->answering.erase(sid) > 0) app_->answeredCv.notify_all();
}

SessionKeeper::~SessionKeeper() {
    std::lock_guard answering(app_->answerMutex);
    if (app_->answering.erase(sid_) > 0) app_->answeredCv.notify_all();
}

void SessionKeeper::detach(Application& app) {
    std::lock_guard lock(app.mutex);
    app.app = nullptr;
}
