#pragma once
// One application of the application server: its global objects, created from
// the initialization file, and its sessions by session ID.
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "outside/appserver/init_file.h"
#include "platform/automation/classinfo.h"
#include "platform/os/clock.h"

class ServerApplication final : public quellon::Object {
public:
    // Status answers of GetSession.
    static constexpr int16_t statusExisting = 1;  // the caller's session: a post to it
    static constexpr int16_t statusNew = 2;       // a session made for this request
    static constexpr int16_t statusRefused = 0;   // the session limit is reached, or the application failed
    static constexpr int16_t statusLoading = -6;  // the application is still being loaded

    ServerApplication(std::string key, InitFile init);
    ~ServerApplication() override;

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // Creates the global objects; the application serves sessions afterwards.
    // A failure leaves it refusing sessions (the reason is in lastError()).
    void load();
    // The session of sid: an unknown, forged or expired one gets a new session
    // and a new ID. data comes with the request array and leaves with the session.
    // At the session limit a new session takes the place of an idle-expired one,
    // else of the oldest one that served only its first request and is older
    // than NewSessionGraceSeconds; with neither the request is refused.
    int16_t GetSession(quellon::InOut<std::string> sid, quellon::InOut<quellon::Variant> data);

    // Quits the sessions idle longer than the application's SessionTimeout.
    size_t expireIdleSessions();
    // Quits every session and releases the global objects.
    void shutDown();

    const std::string& key() const { return key_; }
    // The global object of the [Objects] block name (any case), else null.
    quellon::Ref<quellon::Object> globalObject(std::string_view name);
    size_t sessionCount();
    std::string lastError();
    bool loaded() const { return state_.load() == State::Ready; }

private:
    enum class State { Loading, Ready, Failed, Stopped };
    using Time = quellon::os::Clock::time_point;
    using SidList = std::list<std::string>;
    struct Session {
        quellon::Ref<quellon::Object> object;
        Time lastUse;
        SidList::iterator inUseOrder;
        // Set until the session is asked for a second time.
        std::optional<SidList::iterator> inFirstUseOrder;
    };
    using Sessions = std::unordered_map<std::string, Session>;
    // How the server drives a global object through its life.
    enum class Kind {
        Plain,               // made and released
        Service,             // SetInitValues, Init … Quit, KillGlobalObjects
        ApplicationService,  // initService, setGlobalObjects, setInitValues … quitService, releaseGlobalObjects
    };
    struct GlobalObject {
        quellon::Ref<quellon::Object> object;
        Kind kind;
        std::string name;
    };

    quellon::Ref<quellon::Object> createSession(const std::string& sid);
    void quitSession(quellon::Ref<quellon::Object>& session);
    // Under mutex_: takes the session out of the map and both orders.
    quellon::Ref<quellon::Object> detach(Sessions::iterator it);
    // Ends the global objects' service in reverse order of making, then lets them go.
    void releaseGlobals(std::vector<GlobalObject>& globals);
    // Under mutex_: the sessions idle for SessionTimeout, taken out.
    std::vector<quellon::Ref<quellon::Object>> takeExpired(Time now);

    std::string key_;
    InitFile init_;
    std::atomic<State> state_{State::Loading};
    std::mutex mutex_;
    std::string lastError_;
    quellon::Variant globalsArray_;  // rows of name, class, param1, param2, object
    std::vector<GlobalObject> globals_;
    Sessions sessions_;
    // Both in time order, so that making room never scans every session.
    SidList byLastUse_;   // least recently used first
    SidList byCreation_;  // sessions asked for only once, oldest first
    size_t creating_ = 0;  // sessions being built outside the lock count against the limit
    size_t maxSessions_;
    std::chrono::minutes sessionTimeout_;
    std::chrono::seconds newSessionGrace_;
};

// A new session ID: 128 bits from the system's secure random source, as hex.
std::string newSessionId();
