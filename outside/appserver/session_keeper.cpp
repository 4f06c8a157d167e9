#include "outside/appserver/session_keeper.h"

#include <climits>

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
            .method("awaitRenewedAnswer", 6, &SessionKeeper::awaitRenewedAnswer)
            .get("party", 7, &SessionKeeper::party)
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
        // The ID before stays among those answering: a request that met it between two renewals of one
        // request (a login that logs out first) waits for the answer that carries the last.
        std::lock_guard answering(app_->answerMutex);
        app_->answering.insert(fresh);
        answering_.push_back(fresh);
        // A request renews twice at most; answers that never went out leave no more than a few.
        if (answering_.size() > kAnsweringKept) {
            app_->answering.erase(answering_.front());
            answering_.erase(answering_.begin());
        }
    }
    sid_ = fresh;
    if (std::string now = ServerApplication::userOf(loggedIn, user.value_or(std::string())); now != user_) {
        if (!user_.empty()) app_->leave(user_);
        party_.store(now.empty() ? ownParty_ : app_->join(now), std::memory_order_relaxed);
        user_ = std::move(now);
    }
    return fresh;
}

int32_t SessionKeeper::endMadeForRenewedId() {
    std::optional<ServerApplication::MadeForRenewed> made;
    {
        std::lock_guard lock(app_->mutex);
        if (app_->app) made = app_->app->endMadeForRenewedId(sid_);
    }
    if (!made) return 0;
    awaited_ = made->renewed;
    return made->first ? 1 : 2;
}

void SessionKeeper::awaitRenewedAnswer() {
    // Outside app_->mutex: the request that renewed the ID may renew it once more through its own keeper.
    // Real time: a test's clock may stand still.
    if (awaited_.empty()) return;
    std::unique_lock answering(app_->answerMutex);
    app_->answeredCv.wait_for(answering, ServerApplication::renewedAnswerWait,
                              [&] { return !app_->answering.contains(awaited_); });
}

void SessionKeeper::stopAnswering() {
    bool any = false;
    for (const std::string& id : answering_) any |= app_->answering.erase(id) > 0;
    answering_.clear();
    if (any) app_->answeredCv.notify_all();
}

void SessionKeeper::answered() {
    std::lock_guard answering(app_->answerMutex);
    stopAnswering();
}

SessionKeeper::~SessionKeeper() {
    {
        std::lock_guard answering(app_->answerMutex);
        stopAnswering();
    }
    if (!user_.empty()) app_->leave(user_);
}

int32_t SessionKeeper::Application::nextParty() {
    // Wraps after two thousand million sessions, past which two parties may share a number.
    lastParty = lastParty == INT32_MAX ? 1 : lastParty + 1;
    return lastParty;
}

int32_t SessionKeeper::Application::newParty() {
    std::lock_guard lock(partyMutex);
    return nextParty();
}

int32_t SessionKeeper::Application::join(const std::string& user) {
    std::lock_guard lock(partyMutex);
    auto [it, made] = userParties.try_emplace(user, UserParty{0, 0});
    if (made) it->second.party = nextParty();
    ++it->second.sessions;
    return it->second.party;
}

void SessionKeeper::Application::leave(const std::string& user) {
    std::lock_guard lock(partyMutex);
    if (auto it = userParties.find(user); it != userParties.end() && --it->second.sessions == 0) userParties.erase(it);
}

void SessionKeeper::detach(Application& app) {
    std::lock_guard lock(app.mutex);
    app.app = nullptr;
}
