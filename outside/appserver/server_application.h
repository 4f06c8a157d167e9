#pragma once
// One application of the application server: its global objects, created from
// the initialization file, and its sessions by session ID.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "outside/appserver/init_file.h"
#include "outside/appserver/session_keeper.h"
#include "platform/automation/classinfo.h"
#include "platform/os/clock.h"

class ServerApplication final : public quellon::Object {
public:
    // Status answers of GetSession.
    static constexpr int16_t statusExisting = 1;  // the caller's session: a post to it
    static constexpr int16_t statusNew = 2;       // a session made for this request
    static constexpr int16_t statusRefused = 0;   // the session limit is reached, or the application failed
    static constexpr int16_t statusLoading = -6;  // the application is still being loaded
    // The session limit is reached and the client, who made sessions lately or holds some, finds no room
    // he may take yet: he may ask again in a moment (one of his own idle, a page past its visitor's time).
    static constexpr int16_t statusWait = -7;

    ServerApplication(std::string key, InitFile init);
    ~ServerApplication() override;

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // Creates the global objects; the application serves sessions afterwards.
    // A failure leaves it refusing sessions (the reason is in lastError()).
    void load();
    // A logged-in session idle for less than this never makes room for another.
    static constexpr std::chrono::seconds loggedInFloor{120};
    static constexpr std::chrono::seconds repeatWindow{10};
    // Sessions made within this long count for their client when room is made, and a page served
    // within it is kept for its visitor's post.
    static constexpr std::chrono::seconds madeWindow{10};
    // The sessions a client makes within madeWindow beyond this many, more than one a second, are a
    // flood's: faster than people behind one address come. A table of fewer than twice as many keeps
    // half of itself for one client's visitors.
    static constexpr size_t visitorsLately = 10;
    // The longest a request under an ID renewed moments ago waits for the answer that carries the new one.
    static constexpr std::chrono::seconds renewedAnswerWait{5};

    // The session of sid: an unknown, forged or expired one gets a new session
    // and a new ID. data comes with the request array and leaves with the session.
    // IDs renewed within repeatWindow count against the limit until it ends.
    // At the session limit a new session takes the place of one idle for
    // SessionTimeout, else of the one takeRoom names (the room rule). The client
    // of a logged-in session that gave way is told at its next request (its
    // session's keeper says endedToMakeRoom). A locked one never gives way. With
    // none the request is refused, or answered statusWait when its client made
    // sessions lately or holds some.
    int16_t GetSession(quellon::InOut<std::string> sid, quellon::InOut<quellon::Variant> data);
    // The session of sid under a new ID, which is answered ("" when sid names no
    // session); loggedIn marks whether a user is logged in to it, user names him
    // (any case). In a full table, a login of a name that holds SessionsPerUser
    // sessions (init value, 4 by default) ends the idlest of them. A login in a
    // session made for the ID that a request with a login of the same name came
    // under less than repeatWindow ago (a double-click whose first answer the
    // browser dropped; the request may renew the ID more than once, a logout
    // before the login) ends the session of that first login, once its request
    // is answered: the browser holds this one.
    std::string renewSession(const std::string& sid, bool loggedIn, const std::string& user = {});
    // The user a session holds after a renewal with these values: as the application names him, as
    // the ERP holds him (names that differ in case are two users); none without a login.
    static std::string userOf(bool loggedIn, const std::string& user);
    // Whether the session of sid was made for an ID that a login or logout renewed less than
    // repeatWindow ago and serves its first request: one its browser sent before it had the new ID
    // (another tab's post, a reload). Such a session ends once that request is answered: a post reaches
    // nothing of it and is asked again under the new ID; a page is served without a cookie. Then the
    // session that renewed it (null when it is gone) and whether this is the first such request of
    // that renewal, else nothing.
    struct MadeForRenewed {
        std::string renewed;  // its ID now; empty when it is gone
        bool first;
    };
    std::optional<MadeForRenewed> endMadeForRenewedId(const std::string& sid);

    // Quits the sessions idle longer than the application's SessionTimeout.
    size_t expireIdleSessions();
    // Quits every session and releases the global objects; step hears of
    // each stage (40 sessions, 60 its threads, 80 global objects) as it begins.
    void shutDown(const std::function<void(int)>& step = {});

    // False while one of its global objects in a process of its own (its connector pool) leaves the
    // watchdog's question unanswered for over its bound: its ERP side hangs, however slow its calls may be
    // otherwise.
    bool answers();
    const std::string& key() const { return key_; }
    // The global object of the [Objects] block name (any case), else null.
    quellon::Ref<quellon::Object> globalObject(std::string_view name);
    size_t sessionCount();
    std::string lastError();
    bool loaded() const { return state_.load() == State::Ready; }

    // ---- administration (server_application_admin.cpp) ----
    // The application's status as operators see it.
    static constexpr int32_t statusStopping = 11, statusStopped = 12, statusStarting = 13, statusStarted = 14;
    int32_t status() const;
    // Requests served since the application started.
    int64_t hits() const { return hits_.load(std::memory_order_relaxed); }
    quellon::os::Clock::time_point startTime() const { return startTime_; }
    // Global object block name -> table of Key, ProgID, Description and Ref,
    // for the objects that take init values (service objects and application services).
    quellon::Variant getServicesList();
    // One row per session, active ones (least recently used first) then the
    // free ones, in the nineteen columns the console reads.
    quellon::Variant getSessionsList();
    // 1 locked, 2 active, -1 for a SID that names no active session.
    int32_t isSessionLocked(const std::string& sid);
    // A locked session never expires and never makes room for a new one.
    // 0, 1 for an unknown SID, 2 for a free session.
    int32_t lockSession(const std::string& sid);
    int32_t unlockSession(const std::string& sid);
    // Quits the session (active or free); its SID names nothing afterwards. -1 when none has it.
    int32_t releaseSession(const std::string& sid);
    // Makes a session ahead of time, given to the next client without one:
    // 0, 1 when the session limit is reached, 2 when the application is not started.
    int32_t CreateFreeSession();
    // 0 and the session's component tree, 1 for an unknown SID, 2 when the session gave none.
    int32_t getSessionArchitecture(const std::string& sid, quellon::Out<quellon::Variant> table);
    int32_t referencesCount() const { return refCount(); }
    // All sessions (active and free) and the active ones.
    void getChannelsStatus(quellon::Out<int32_t> all, quellon::Out<int32_t> running);

private:
    using Time = quellon::os::Clock::time_point;
    enum class State { Loading, Ready, Failed, Stopping, Stopped };
    // What the web server extension tells of the client with each request.
    struct Client {
        std::string address, host, agent, authorization, cacheControl, connection, mail, referer, url;
        static Client of(const quellon::Variant& request);
    };
    using SidList = std::list<std::string>;
    // What the room rule counts of a client (an IPv4 address, an IPv6 /64): the places it holds (its
    // sessions without a login, not locked), the sessions it made within madeWindow, and all its sessions,
    // which keep its entry. An entry goes once all three are none, so there are never more of them than
    // sessions and recent makings: the memory is the table's.
    struct Tally {
        size_t places = 0, made = 0, sessions = 0;
    };
    using Tallies = std::unordered_map<std::string, Tally>;
    using ClientTally = Tallies::value_type;  // the client's text and its tally; where it is stays put
    struct Session {
        quellon::Ref<quellon::Object> object;
        Time lastUse;
        SidList::iterator inUseOrder;
        Client client{};
        ClientTally* of = nullptr;  // the client its address counts for
        int32_t hits = 1;
        // Made as one of its client's first visitors() within madeWindow: its page is a visitor's.
        bool ofAVisitor = false;
        int32_t thread = 0;  // the thread that served its last request
        bool locked = false;
        bool loggedIn = false;  // as the application marked it: gives way last, and not before loggedInFloor
        std::string user{};     // the logged-in user's name, as the application named him
        // Made for an ID a login or logout renewed lately: that ID, and the one it had become then.
        std::string renewedFrom{}, repeats{};
        // The IDs its own latest renewals left in renewed_ (kRenewalsKept at most): they go with it.
        std::vector<std::string> renewedIds{};
        // The ID its last request came under (the one it was made under, for a request without
        // one): its client holds it until that request is answered, however often it is renewed.
        std::string sentAs{};
        // A place of its client's: what a crowd can hold by asking, which the room rule weighs.
        bool holdsPlace() const { return !loggedIn && !locked; }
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

    // endedToMakeRoom: the session the client named before was ended to make room.
    quellon::Ref<quellon::Object> createSession(const std::string& sid, bool endedToMakeRoom = false);
    // A new ID and its session, built outside the lock (its components may take a while) in the
    // place that ++creating_ holds for it; any failure, the random source's too, gives the place back.
    std::pair<std::string, quellon::Ref<quellon::Object>> createCounted(bool endedToMakeRoom = false);
    void quitSession(quellon::Ref<quellon::Object>& session);
    // Under mutex_: a new session of a client, in the map and both orders; wanted: the ID the
    // client's request named.
    Session& admit(const std::string& sid, quellon::Ref<quellon::Object> session, Time now, Client&& client, int32_t thread,
                   const std::string& wanted);
    // Under mutex_: marks an active session; 1 for an unknown SID, 2 for a free session.
    int32_t setLocked(const std::string& sid, bool locked);
    // Under mutex_: takes the session out of the map and both orders.
    quellon::Ref<quellon::Object> detach(Sessions::iterator it);
    // Ends the global objects' service in reverse order of making, then lets them go.
    void releaseGlobals(std::vector<GlobalObject>& globals);
    // Under mutex_: the sessions idle for SessionTimeout, taken out.
    std::vector<quellon::Ref<quellon::Object>> takeExpired(Time now);
    // ---- the room rule (server_application_room.cpp) ----
    // Under mutex_: the session that makes room for a new one of the client from at the limit, for the
    // caller to take out; end() when none may, and wait set when from made sessions lately (he may ask again soon).
    // Of the client from, asking sessions made within madeWindow (this one counted) and own places held:
    //  1. A flood's page: one that served a single request, of another client that made as many
    //     sessions lately as from (two at least); from's own idlest only when from is a flood himself
    //     (made more than visitors()), who waits when there is none: a flood takes no one else's.
    //  2. A page nobody came back to (a single request, no longer a visitor's page) of a client holding
    //     two places at least.
    //  3. For a newcomer (asking is one): the top client's idlest, one that served a single request
    //     first, of from's crowd and those holding more places than own, two at least; then, if he holds
    //     none, the idlest logged-in session of a user name beyond SessionsPerUser.
    //  4. A page nobody came back to, of any client: by now each holds one.
    //  5. A visitor's page too, of the top client among those holding more places than own, from
    //     excluded: many addresses cannot keep a newcomer out, and no client takes the page of one
    //     holding fewer places than himself. A client that made sessions lately waits otherwise.
    //  6. For a newcomer: the idlest without a login, his own or of a client holding more places than
    //     own; last, if he holds none, a logged-in one idle for loggedInFloor. One holding places waits
    //     otherwise: a flood turned away, whose makings are past, is no newcomer to the others.
    // The top client holds the most places, then made the most sessions lately, then has the idlest
    // such session. Never a locked session, one a request is using, nor (but in 5) a visitor's page.
    Sessions::iterator takeRoom(Time now, const std::string& from, bool& wait);
    // Whether s may give way at now: neither locked, nor used by a request, nor (unless visitorsPages) a
    // visitor's page that its post may still come to.
    static bool mayGiveWay(const Session& s, Time now, bool visitorsPages);
    // Under mutex_: the idlest session that pick accepts and that may give way, or end().
    template <class Pick>
    Sessions::iterator idlest(Time now, Pick pick, bool visitorsPages = false);
    // Under mutex_: as idlest, of the clients that among accepts the top one (most places, then most
    // sessions made lately, then the idlest such session).
    template <class Among, class Pick>
    Sessions::iterator ofTheTopClient(Time now, Among among, Pick pick, bool visitorsPages);
    // How many sessions a client makes within madeWindow as people behind one address: visitorsLately,
    // half the table at most.
    size_t visitors() const { return std::min(visitorsLately, maxSessions_ / 2); }
    // Whether s is a visitor's page at now: made as one of its client's first visitors() within
    // madeWindow, without a login, it served its one request less than madeWindow ago.
    static bool visitorsPage(const Session& s, Time now);
    // Under mutex_: the sessions made before madeWindow, or beyond the latest maxSessions_, are forgotten.
    void forgetMade(Time now);
    // Under mutex_: s counts for the client of address (a new session, or one whose client moved).
    void countFor(Session& s, const std::string& address);
    // Under mutex_: s no longer counts for its client; an entry that counts nothing goes.
    void uncount(Session& s);
    // Under mutex_: s's login or lock changed; heldPlace: whether it held a place before.
    static void recount(Session& s, bool heldPlace);
    // Under mutex_: a tally that counts nothing goes.
    void forget(ClientTally& tally);
    // A user name logged in to more than SessionsPerUser sessions, if any.
    std::optional<std::string> nameBeyondShare() const;
    // Under mutex_: when who is logged in to more than SessionsPerUser sessions, his idlest but keep,
    // for the caller to take out and end at the next request for a session; else end().
    Sessions::iterator beyondShare(Time now, const std::string& who, const quellon::Object* keep);
    // Under mutex_: what counts against the session limit (sessions, free ones, those being built, renewed IDs).
    size_t held() const { return sessions_.size() + free_.size() + creating_ + renewed_.size(); }
    // Under mutex_: s was made for renewedFrom, an ID renewed lately (none when empty).
    void madeFor(Session& s, const std::string& renewedFrom);
    // Under mutex_: the renewed IDs whose window has ended are forgotten.
    void forgetRenewals(Time now);
    // Under mutex_: the ID that id became at last, after every renewal since; id itself when it was not renewed.
    std::string latestOf(const std::string& id) const;
    // Under mutex_: whether sid was ended to make room lately; forgets it.
    bool takeEndedToMakeRoom(const std::string& sid);

    std::string key_;
    InitFile init_;
    std::atomic<State> state_{State::Loading};
    std::mutex mutex_;
    std::string lastError_;
    quellon::Variant globalsArray_;  // rows of name, class, param1, param2, object
    std::vector<GlobalObject> globals_;
    Sessions sessions_;
    // In time order, so that expiring looks at the expired ones only and making
    // room passes over the logged-in and locked ones only.
    SidList byLastUse_;   // least recently used first
    size_t creating_ = 0;  // sessions being built outside the lock count against the limit
    size_t maxSessions_;
    size_t sessionsPerUser_;  // logged-in sessions that one user name keeps
    std::chrono::minutes sessionTimeout_;
    std::shared_ptr<SessionKeeper::Application> keepers_;
    // Sessions a login ended for its user's share: quit at the next request for
    // a session, outside any session's request (the login's own is under way).
    std::vector<quellon::Ref<quellon::Object>> ending_;
    // The latest IDs of logged-in sessions that made room, so that their
    // clients learn why they meet the login page; the oldest are forgotten.
    std::deque<std::string> endedToMakeRoom_;
    // Every ID that a login or logout renewed less than repeatWindow ago, pointing to the ID it became, so
    // that a request under it is known for the whole window however many others renew: a repeat of a
    // login, another tab's post or reload sent before the browser had the new ID. They count against the
    // session limit, and go when their window ends or their session does.
    struct Renewal {
        std::string to;
        Time at;
        const quellon::Object* session = nullptr;  // whose renewal it is
        bool told = false;                         // a request under it has met it: the log has said so
    };
    // A session keeps the marks of its latest renewals only, so that one that renews again and again (a
    // script posting Log out) fills nothing, and they go when it goes.
    static constexpr size_t kRenewalsKept = 2;
    // Under mutex_: forgets the renewal of key if it is the session's.
    void forgetRenewal(const std::string& key, const quellon::Object* session);
    std::unordered_map<std::string, Renewal> renewed_;
    std::deque<std::pair<std::string, Time>> renewalOrder_;  // oldest first
    Tallies tallies_;  // by client
    // The clients of the sessions made within madeWindow (as many as the limit at most), counted in their tallies.
    std::deque<std::pair<ClientTally*, Time>> made_;
    // Sessions made ahead of their clients, with their SIDs; they count against the limit.
    std::vector<std::pair<std::string, quellon::Ref<quellon::Object>>> free_;
    std::atomic<int64_t> hits_{0};
    Time startTime_{};
};

// A new session ID: 128 bits from the system's secure random source, as hex.
std::string newSessionId();
