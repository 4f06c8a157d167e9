#pragma once
// What a session of an application asks its application server for: a new ID
// when a user logs in or out in it. Each session has a keeper of its own, which
// the session finds among its global objects under sessionKeeperName, so that
// code running in one session can renew or mark no other; it speaks for its
// application only while that application serves.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/automation/classinfo.h"
#include "runtime/session/helpers/session_renewal.h"

class ServerApplication;

class SessionKeeper final : public quellon::Object {
public:
    // What the keepers of one application share: the application, while it serves.
    struct Application {
        std::mutex mutex;
        ServerApplication* app;
    };

    // sid: the session's ID when it is made; endedToMakeRoom: the session that
    // the client named before this one was ended to make room for another.
    SessionKeeper(std::shared_ptr<Application> app, std::string sid, bool endedToMakeRoom)
        : app_(std::move(app)), sid_(std::move(sid)), endedToMakeRoom_(endedToMakeRoom) {}

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // The keeper's session gets a new ID, which it answers; the old one names
    // nothing from then on. loggedIn marks whether a user is logged in to the
    // session, user names him. "" when sid is not the session's own ID, when the
    // session has ended, or when the application has stopped.
    std::string renewSessionID(const std::string& sid, bool loggedIn, std::optional<std::string> user);
    bool endedToMakeRoom() const { return endedToMakeRoom_; }
    // True when the application made the keeper's session for an ID that a login or logout renewed
    // moments ago and its first request is under way: the session ends once that request is answered.
    // It answers once the request that renewed the ID has written its answer (a few seconds at most).
    bool endMadeForRenewedId();

    // The application stops: its keepers answer "" from then on.
    static void detach(Application& app);

private:
    std::shared_ptr<Application> app_;
    std::string sid_;  // under app_->mutex
    const bool endedToMakeRoom_;
};
