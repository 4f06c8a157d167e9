#pragma once
// What a session of an application asks its application server for: a new ID
// when a user logs in or out in it. The sessions find it among their global
// objects under sessionKeeperName; it speaks for its application only while
// that application serves.
#include <mutex>
#include <string>

#include "platform/automation/classinfo.h"
#include "runtime/session/helpers/session_renewal.h"

class ServerApplication;

class SessionKeeper final : public quellon::Object {
public:
    explicit SessionKeeper(ServerApplication& app) : app_(&app) {}

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // The session of sid gets a new ID, which it answers; the old one names
    // nothing from then on. loggedIn marks whether a user is logged in to the
    // session. "" when sid names no session (or the application has stopped).
    std::string renewSessionID(const std::string& sid, bool loggedIn);
    // The application stops: the keeper answers "" from then on.
    void detach();

private:
    std::mutex mutex_;
    ServerApplication* app_;
};
