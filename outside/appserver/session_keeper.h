#pragma once
// What a session of an application asks its application server for: a new ID
// when a user logs in or out in it. Each session has a keeper of its own, which
// the session finds among its global objects under sessionKeeperName, so that
// code running in one session can renew or mark no other; it speaks for its
// application only while that application serves.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/automation/classinfo.h"
#include "runtime/session/helpers/session_renewal.h"

class ServerApplication;

class SessionKeeper final : public quellon::Object {
public:
    // What the keepers of one application share: the application, while it serves.
    struct Application {
        std::mutex mutex;
        ServerApplication* app;
        std::string key;  // the application's, as the server loaded it
        // The IDs of sessions whose request under way renewed the ID (every ID it gave the session, a
        // logout's before a login's) and whose answer is not out yet, and the signal that one is.
        std::mutex answerMutex;
        std::condition_variable answeredCv;
        std::unordered_set<std::string> answering;

        // The parties the sessions call the application's services on behalf of (party()): one per
        // logged-in user, shared by all his sessions while any is logged in, and one of its own for
        // each session. Numbered by one counter, never 0 (a call on nobody's behalf).
        int32_t newParty();
        // The user's party, counting one more session of his.
        int32_t join(const std::string& user);
        // One session of the user fewer; his party goes with his last.
        void leave(const std::string& user);

    private:
        int32_t nextParty();  // under partyMutex
        std::mutex partyMutex;
        int32_t lastParty = 0;
        struct UserParty {
            int32_t party;
            size_t sessions;
        };
        std::unordered_map<std::string, UserParty> userParties;
    };

    // sid: the session's ID when it is made; endedToMakeRoom: the session that
    // the client named before this one was ended to make room for another.
    SessionKeeper(std::shared_ptr<Application> app, std::string sid, bool endedToMakeRoom)
        : app_(std::move(app)), sid_(std::move(sid)), endedToMakeRoom_(endedToMakeRoom), ownParty_(app_->newParty()),
          party_(ownParty_) {}

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // The keeper's session gets a new ID, which it answers; the old one names
    // nothing from then on. loggedIn marks whether a user is logged in to the
    // session, user names him. "" when sid is not the session's own ID, when the
    // session has ended, or when the application has stopped.
    std::string renewSessionID(const std::string& sid, bool loggedIn, std::optional<std::string> user);
    bool endedToMakeRoom() const { return endedToMakeRoom_; }
    // The key of the application the server holds the session under, whatever its requests name.
    std::string application() const { return app_->key; }
    // On whose behalf the session calls the application's services (the module host puts it on the
    // thread of each command, rpc::PartyScope): its user's, the same for every session he is logged
    // in to, or the session's own while nobody is; it changes with each renewal of the ID.
    int32_t party() const { return party_.load(std::memory_order_relaxed); }
    // Whether the application made the keeper's session for an ID that a login or logout renewed
    // moments ago and its first request is under way: the session ends once that request is answered.
    // 1 for the first such request of that renewal, 2 for a later one, 0 when the session was made for none.
    int32_t endMadeForRenewedId();
    // Waits until the answer of the request that renewed that ID is out (renewedAnswerWait at most), so
    // that the browser has the new ID before it is told to ask again; at once when there was none.
    void awaitRenewedAnswer();
    // The answer of the keeper's session's request that renewed its ID is out (the web server extension
    // has written it, or the browser came back under the new ID): those waiting for it go.
    void answered();

    // The application stops: its keepers answer "" from then on.
    static void detach(Application& app);
    ~SessionKeeper() override;

private:
    // Under app_->answerMutex: what the keeper's session put in app_->answering.
    void stopAnswering();
    static constexpr size_t kAnsweringKept = 4;

    std::shared_ptr<Application> app_;
    std::string sid_;  // under app_->mutex
    const bool endedToMakeRoom_;
    std::vector<std::string> answering_;  // under app_->answerMutex: the IDs of the renewal whose answer is not out
    std::string awaited_;  // the ID whose answer the session's first request waits for; empty for none
    const int32_t ownParty_;
    std::string user_;  // under app_->mutex: whose party it is in; empty for its own
    std::atomic<int32_t> party_;
};
