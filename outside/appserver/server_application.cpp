#include "outside/appserver/server_application.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "outside/appserver/revived_service.h"
#include "platform/automation/factory.h"
#include "platform/os/client_address.h"
#include "platform/os/random.h"
#include "platform/rpc/call_chain.h"
#include "platform/rpc/connection.h"
#include "platform/text/casefold.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

std::string newSessionId() { return quellon::os::randomHex(16); }

const quellon::ClassInfo& ServerApplication::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<ServerApplication>("QLServer.Application", "{7CDFB1F2-FDF5-11D2-B6CB-0000E85A1BF3}",
                                                  "ServerApplication")
            .outMethod("GetSession", 1, &ServerApplication::GetSession)
            .outMethod("status", 2, &ServerApplication::status)
            .outMethod("getServicesList", 3, &ServerApplication::getServicesList)
            .outMethod("getSessionsList", 4, &ServerApplication::getSessionsList)
            .outMethod("isSessionLocked", 5, &ServerApplication::isSessionLocked)
            .outMethod("lockSession", 6, &ServerApplication::lockSession)
            .outMethod("unlockSession", 7, &ServerApplication::unlockSession)
            .outMethod("releaseSession", 8, &ServerApplication::releaseSession)
            .outMethod("CreateFreeSession", 9, &ServerApplication::CreateFreeSession)
            .method("getSessionArchitecture", 10, &ServerApplication::getSessionArchitecture)
            .outMethod("referencesCount", 11, &ServerApplication::referencesCount)
            .method("getChannelsStatus", 12, &ServerApplication::getChannelsStatus)
            .notCreatable();
    return info;
}

ServerApplication::ServerApplication(std::string key, InitFile init)
    : key_(std::move(key)),
      init_(std::move(init)),
      maxSessions_(static_cast<size_t>(init_.number("MaxSessionCount", 100))),
      sessionsPerUser_(static_cast<size_t>(std::max(1, init_.number("SessionsPerUser", 4)))),
      sessionTimeout_(init_.number("SessionTimeout", 20)),
      keepers_(std::make_shared<SessionKeeper::Application>()) {
    keepers_->app = this;
    keepers_->key = key_;
}

ServerApplication::~ServerApplication() { shutDown(); }

namespace {

// How long a service in a process of its own has for its quit calls when its application stops.
constexpr std::chrono::milliseconds ServiceQuitBound{2000};

// Whether an object answers a member: proxies ask their server.
bool offers(quellon::Object& o, std::string_view member) {
    if (const quellon::ClassInfo* info = o.classInfo()) return info->idOf(member).has_value();
    try {
        o.dispIdOf(member);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Calls a member whose success comes back in a trailing out-parameter; a
// false answer or an error stops the application's loading.
void callChecked(quellon::Object& o, const std::string& objectName, std::string_view member,
                 std::initializer_list<Variant> args) {
    Variant ok(false);
    std::vector<Variant> all(args);
    all.push_back(Variant::byRef(ok));
    o.invokeByName(member, quellon::CallKind::Method, all);
    if (!ok.toBool())
        throw std::runtime_error("the global object " + objectName + " answered false to " + std::string(member));
}

// A service object takes the init values before Init, and the log manager made before it.
void startService(quellon::Object& o, const std::string& name, const Variant& initValues, const std::string& params,
                  const Variant& logManager) {
    callChecked(o, name, "SetInitValues", {initValues});
    callChecked(o, name, "Init", {params, logManager});
}

// The release members answer in an out-parameter that nothing reads at shutdown.
void callIgnoringAnswer(quellon::Object& o, std::string_view member) {
    Variant answer;
    Variant arg = Variant::byRef(answer);
    o.invokeByName(member, quellon::CallKind::Method, quellon::Args(&arg, 1));
}

}  // namespace

void ServerApplication::load() {
    try {
        std::vector<Variant> values(init_.initValues.begin(), init_.initValues.end());
        Variant initValues = quellon::makeArray(std::move(values));
        const int32_t objectCount = static_cast<int32_t>(init_.objects.size());
        SafeArray rows = SafeArray::matrix(0, objectCount - 1, 0, 4);
        Variant logManager;
        for (size_t i = 0; i < init_.objects.size(); ++i) {
            const GlobalObjectBlock& block = init_.objects[i];
            Ref<quellon::Object> o = quellon::createObject(block.progId);
            const std::string params = block.name + "|" + block.param1 + ";" + block.param2;
            // Service objects take the init values before Init, and the log
            // manager made before them; an application service (the tree
            // manager) only the log manager now, the rest once all exist.
            // Names compare without case, and an application service has a
            // setInitValues of its own: initService tells the two apart.
            Kind kind = offers(*o, "initService")     ? Kind::ApplicationService
                        : offers(*o, "SetInitValues") ? Kind::Service
                                                      : Kind::Plain;
            // Kept before its set-up, so that a failing one is released too.
            globals_.push_back({o, kind, block.name});
            if (kind == Kind::Service) {
                startService(*o, block.name, initValues, params, logManager);
                // One in a process of its own is started again when that process is found gone.
                if (quellon::rpc::isProxy(o.get())) {
                    auto create = [progId = block.progId] { return quellon::createObject(progId); };
                    auto start = [name = block.name, initValues, params, logManager](quellon::Object& fresh) {
                        startService(fresh, name, initValues, params, logManager);
                    };
                    o = quellon::make<RevivedService>(o, "the global object " + block.name + " of " + key_, create, start);
                    globals_.back().object = o;
                }
            } else if (kind == Kind::ApplicationService) {
                callChecked(*o, block.name, "initService", {params, logManager});
            }
            if (quellon::text::iequals(block.name, "Log")) logManager = o;
            int32_t r = static_cast<int32_t>(i);
            rows.at(r, 0) = block.name;
            rows.at(r, 1) = block.progId;
            rows.at(r, 2) = block.param1;
            rows.at(r, 3) = block.param2;
            rows.at(r, 4) = o;
        }
        Variant globalsArray(std::move(rows));
        for (GlobalObject& g : globals_) {
            if (g.kind != Kind::ApplicationService) continue;
            callChecked(*g.object, g.name, "setGlobalObjects", {globalsArray});
            callChecked(*g.object, g.name, "setInitValues", {initValues});
        }
        // The sessions' global objects have one more: the keeper of their IDs, each session's own (createSession).
        SafeArray sessionRows = SafeArray::matrix(0, objectCount, 0, 4);
        for (int32_t r = 0; r < objectCount; ++r)
            for (int32_t c = 0; c <= 4; ++c) sessionRows.at(r, c) = globalsArray.array().at(r, c);
        sessionRows.at(objectCount, 0) = sessionKeeperName;
        std::lock_guard lock(mutex_);
        globalsArray_ = Variant(std::move(sessionRows));
        startTime_ = quellon::os::now();
        state_ = State::Ready;
    } catch (const std::exception& e) {
        std::vector<GlobalObject> made;
        {
            std::lock_guard lock(mutex_);
            lastError_ = e.what();
            state_ = State::Failed;
            made.swap(globals_);
        }
        std::fprintf(stderr, "appserver: application %s cannot be loaded: %s\n", key_.c_str(), e.what());
        releaseGlobals(made);
    }
}

void ServerApplication::releaseGlobals(std::vector<GlobalObject>& globals) {
    for (auto it = globals.rbegin(); it != globals.rend(); ++it) {
        auto* revived = dynamic_cast<RevivedService*>(it->object.get());
        if (revived) revived->retire();
        quellon::Object& o = *it->object;
        // One in a process of its own that does not answer (stopped, hung) holds the stop no longer
        // than this: it is ended after its quit calls in any case.
        std::optional<quellon::rpc::ReplyTimeout> quitBound;
        if (revived) quitBound.emplace(ServiceQuitBound);
        try {
            switch (it->kind) {
                case Kind::Service:
                    callIgnoringAnswer(o, "Quit");
                    callIgnoringAnswer(o, "KillGlobalObjects");
                    break;
                case Kind::ApplicationService:
                    callIgnoringAnswer(o, "quitService");
                    callIgnoringAnswer(o, "releaseGlobalObjects");
                    break;
                case Kind::Plain:
                    if (offers(o, "Quit")) o.call("Quit");
                    break;
            }
        } catch (const std::exception& e) {
            // Releasing it below is all that is left to do.
            std::fprintf(stderr, "appserver: the global object %s of %s did not quit cleanly: %s\n",
                         it->name.c_str(), key_.c_str(), e.what());
        }
        if (revived) revived->endProcess();
    }
    globals.clear();
}

Ref<quellon::Object> ServerApplication::createSession(const std::string& sid, bool endedToMakeRoom) {
    std::string progId(quellon::text::trim(init_.value("SessionClassName")));
    if (progId.empty()) progId = "QAp.QApSession";
    Variant globals;
    {
        std::lock_guard lock(mutex_);
        globals = globalsArray_;
    }
    if (globals.isArray()) {
        SafeArray& rows = globals.mutableArray();
        rows.at(rows.ubound(1), rows.lbound(2) + 4) = Variant(quellon::make<SessionKeeper>(keepers_, sid, endedToMakeRoom));
    }
    Ref<quellon::Object> s = quellon::createObject(progId);
    std::vector<Variant> values(init_.initValues.begin(), init_.initValues.end());
    s->call("SetSessionID", {sid});
    s->call("SetGlobalObjects", {globals});
    s->call("SetInitValues", {quellon::makeArray(std::move(values))});
    return s;
}

std::pair<std::string, Ref<quellon::Object>> ServerApplication::createCounted(bool endedToMakeRoom) {
    try {
        std::string sid = newSessionId();
        Ref<quellon::Object> session = createSession(sid, endedToMakeRoom);
        return {std::move(sid), std::move(session)};
    } catch (...) {
        std::lock_guard lock(mutex_);
        --creating_;
        throw;
    }
}

void ServerApplication::quitSession(Ref<quellon::Object>& session) {
    try {
        session->call("Quit");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appserver: a session of %s did not quit cleanly: %s\n", key_.c_str(), e.what());
    }
    session.reset();
}

Ref<quellon::Object> ServerApplication::detach(Sessions::iterator it) {
    Session& s = it->second;
    byLastUse_.erase(s.inUseOrder);
    uncount(s);
    for (const std::string& key : s.renewedIds) forgetRenewal(key, s.object.get());
    Ref<quellon::Object> object = std::move(s.object);
    sessions_.erase(it);
    return object;
}

std::vector<Ref<quellon::Object>> ServerApplication::takeExpired(Time now) {
    std::vector<Ref<quellon::Object>> expired;
    for (auto next = byLastUse_.begin(); next != byLastUse_.end();) {
        auto it = sessions_.find(*next++);
        if (now - it->second.lastUse < sessionTimeout_) break;
        if (!it->second.locked) expired.push_back(detach(it));
    }
    return expired;
}

bool ServerApplication::takeEndedToMakeRoom(const std::string& sid) {
    auto it = std::find(endedToMakeRoom_.begin(), endedToMakeRoom_.end(), sid);
    if (it == endedToMakeRoom_.end()) return false;
    endedToMakeRoom_.erase(it);
    return true;
}

std::string ServerApplication::renewSession(const std::string& sid, bool loggedIn, const std::string& user) {
    std::string fresh = newSessionId();
    Ref<quellon::Object> session;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(sid);
        if (it == sessions_.end()) return {};
        auto node = sessions_.extract(it);
        node.key() = fresh;
        Session& s = node.mapped();
        *s.inUseOrder = fresh;
        const bool heldPlace = s.holdsPlace();
        s.loggedIn = loggedIn;
        recount(s, heldPlace);
        s.user = userOf(loggedIn, user);
        const std::string who = s.user, repeats = who.empty() ? std::string() : latestOf(std::exchange(s.repeats, {}));
        // A repeat of this request comes under the ID the client sent, not under one renewed on the way.
        const std::string sentAs = s.sentAs;
        session = s.object;
        sessions_.insert(std::move(node));
        // A logout's too: a login may log out first (the shop's anonymous visitor), and another tab's post
        // that meets the ID between the two renewals must not take a session whose cookie replaces the login's.
        const Time now = quellon::os::now();
        Renewal& r = renewed_[sentAs];
        r.to = fresh;
        r.at = now;
        r.session = session.get();
        renewalOrder_.emplace_back(sentAs, now);
        std::vector<std::string>& own = sessions_.find(fresh)->second.renewedIds;
        std::erase(own, sentAs);
        own.push_back(sentAs);
        if (own.size() > kRenewalsKept) {
            forgetRenewal(own.front(), session.get());
            own.erase(own.begin());
        }
        if (!who.empty()) {
            // The same login again in a session made for the ID the first one came under: the browser never
            // got the first one's answer, and holds this session from now on. The first one's request may
            // still hold its session (its answer under way): that request renewed the ID, so it is past
            // its start, and the session's Quit waits for its answer.
            if (auto first = sessions_.find(repeats);
                first != sessions_.end() && first->second.user == who && !first->second.locked)
                ending_.push_back(detach(first));
        }
        // In a full table one name holds a few sessions at most (browsers, devices): beyond them a
        // login ends the idlest, so that logging in again and again never locks others out; below
        // the limit nobody needs the room. Ended at the next request for a session, since this
        // one's request is under way.
        if (!who.empty() && held() >= maxSessions_)
            if (auto idle = beyondShare(now, who, session.get()); idle != sessions_.end()) ending_.push_back(detach(idle));
    }
    session->call("SetSessionID", {fresh});
    return fresh;
}

std::string ServerApplication::userOf(bool loggedIn, const std::string& user) {
    return loggedIn ? std::string(quellon::text::trim(user)) : std::string();
}

std::optional<ServerApplication::MadeForRenewed> ServerApplication::endMadeForRenewedId(const std::string& sid) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(sid);
    if (it == sessions_.end() || it->second.repeats.empty() || it->second.hits != 1) return std::nullopt;
    MadeForRenewed made{latestOf(it->second.repeats), true};
    if (!sessions_.contains(made.renewed)) made.renewed.clear();
    if (auto r = renewed_.find(it->second.renewedFrom); r != renewed_.end()) made.first = !std::exchange(r->second.told, true);
    // Quit at the next request for a session: this one's request is under way.
    ending_.push_back(detach(it));
    return made;
}

void ServerApplication::madeFor(Session& s, const std::string& renewedFrom) {
    if (renewedFrom.empty()) return;
    s.renewedFrom = renewedFrom;
    s.repeats = latestOf(renewedFrom);
}

void ServerApplication::forgetRenewal(const std::string& key, const quellon::Object* session) {
    if (auto it = renewed_.find(key); it != renewed_.end() && it->second.session == session) renewed_.erase(it);
}

void ServerApplication::forgetRenewals(Time now) {
    while (!renewalOrder_.empty() && now - renewalOrder_.front().second >= repeatWindow) {
        // An ID renewed again later has a later place of its own.
        if (auto it = renewed_.find(renewalOrder_.front().first); it != renewed_.end() && it->second.at == renewalOrder_.front().second)
            renewed_.erase(it);
        renewalOrder_.pop_front();
    }
}

std::string ServerApplication::latestOf(const std::string& id) const {
    std::string to = id;
    // A chain is as long as the renewals of one session within the window; bounded all the same.
    for (auto [it, step] = std::pair{renewed_.find(id), 0}; it != renewed_.end() && step < 16; it = renewed_.find(to), ++step)
        to = it->second.to;
    return to;
}

ServerApplication::Session& ServerApplication::admit(const std::string& sid, Ref<quellon::Object> session, Time now,
                                                    Client&& client, int32_t thread, const std::string& wanted) {
    auto inUse = byLastUse_.insert(byLastUse_.end(), sid);
    Session& s = sessions_.emplace(sid, Session{.object = std::move(session), .lastUse = now, .inUseOrder = inUse}).first->second;
    countFor(s, client.address);
    s.client = std::move(client);
    s.thread = thread;
    s.sentAs = wanted.empty() ? sid : wanted;
    // What a client made lately weighs when room is made; the first few of them are visitors' pages.
    forgetMade(now);
    made_.emplace_back(s.of, now);
    s.ofAVisitor = ++s.of->second.made <= visitors();
    forgetMade(now);
    return s;
}

int16_t ServerApplication::GetSession(quellon::InOut<std::string> sid, quellon::InOut<Variant> data) {
    State state = state_.load();
    if (state == State::Loading) return statusLoading;
    if (state != State::Ready) return statusRefused;
    std::string wanted = sid.value().toText();
    Client client = Client::of(data.value());
    const int32_t thread = static_cast<int32_t>(::gettid());
    hits_.fetch_add(1, std::memory_order_relaxed);
    std::vector<Ref<quellon::Object>> leaving;
    bool refused = false, wait = false, endedToMakeRoom = false;
    std::string repeats;
    {
        std::unique_lock lock(mutex_);
        leaving.swap(ending_);
        // Taken under the lock, so that both orders stay in time order.
        Time now = quellon::os::now();
        forgetRenewals(now);
        if (!wanted.empty()) {
            auto it = sessions_.find(wanted);
            if (it != sessions_.end()) {
                Session& s = it->second;
                s.lastUse = now;
                s.sentAs = wanted;
                if (client.address != s.client.address) countFor(s, client.address);
                s.client = std::move(client);
                s.thread = thread;
                ++s.hits;
                byLastUse_.splice(byLastUse_.end(), byLastUse_, s.inUseOrder);
                data = Variant(s.object);
                lock.unlock();
                for (auto& ended : leaving) quitSession(ended);
                return statusExisting;
            }
            endedToMakeRoom = !endedToMakeRoom_.empty() && takeEndedToMakeRoom(wanted);
            if (renewed_.contains(wanted)) repeats = wanted;
        }
        // A client whose session made room is told so by a session made for him.
        if (!free_.empty() && !endedToMakeRoom) {
            // A session made ahead goes to the first new client.
            auto [fresh, session] = std::move(free_.back());
            free_.pop_back();
            madeFor(admit(fresh, session, now, std::move(client), thread, wanted), repeats);
            sid = fresh;
            data = Variant(session);
            lock.unlock();
            for (auto& ended : leaving) quitSession(ended);
            return statusNew;
        }
        if (held() >= maxSessions_) {
            std::vector<Ref<quellon::Object>> expired = takeExpired(now);
            // Renewed IDs count too: as many sessions make room as the table is over.
            if (expired.empty()) {
                while (held() >= maxSessions_) {
                    auto room = takeRoom(now, quellon::os::clientOf(client.address), wait);
                    if (room == sessions_.end()) break;
                    expired.push_back(detach(room));
                }
            }
            std::move(expired.begin(), expired.end(), std::back_inserter(leaving));
            refused = held() >= maxSessions_;
        }
        if (!refused) ++creating_;
    }
    for (auto& s : leaving) quitSession(s);
    if (refused) return wait ? statusWait : statusRefused;
    auto [fresh, session] = createCounted(endedToMakeRoom);
    std::lock_guard lock(mutex_);
    --creating_;
    madeFor(admit(fresh, session, quellon::os::now(), std::move(client), thread, wanted), repeats);
    sid = fresh;
    data = Variant(session);
    return statusNew;
}

size_t ServerApplication::expireIdleSessions() {
    std::vector<Ref<quellon::Object>> expired, ended;
    {
        std::lock_guard lock(mutex_);
        expired = takeExpired(quellon::os::now());
        ended.swap(ending_);
    }
    for (auto& s : expired) quitSession(s);
    for (auto& s : ended) quitSession(s);
    return expired.size();
}

void ServerApplication::shutDown(const std::function<void(int)>& step) {
    Sessions sessions;
    std::vector<GlobalObject> globals;
    std::vector<std::pair<std::string, Ref<quellon::Object>>> free;
    std::vector<Ref<quellon::Object>> ending;
    SessionKeeper::detach(*keepers_);  // before the lock: a renewal under way holds the keepers and waits for it
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Stopped) return;
        state_ = State::Stopping;
        sessions.swap(sessions_);
        free.swap(free_);
        ending.swap(ending_);
        byLastUse_.clear();
        made_.clear();
        tallies_.clear();
        globals.swap(globals_);
        globalsArray_ = Variant();
    }
    if (step) step(40);
    for (auto& [sid, s] : sessions) quitSession(s.object);
    for (auto& [sid, s] : free) quitSession(s);
    for (auto& s : ending) quitSession(s);
    if (step) {
        step(60);
        step(80);
    }
    releaseGlobals(globals);
    state_ = State::Stopped;
}

quellon::Ref<quellon::Object> ServerApplication::globalObject(std::string_view name) {
    std::lock_guard lock(mutex_);
    for (const GlobalObject& g : globals_)
        if (quellon::text::iequals(g.name, name)) return g.object;
    return {};
}

bool ServerApplication::answers() {
    // Until it is loaded the loading fills the list without the lock; a loading application answers the
    // loading page.
    if (!loaded()) return true;
    std::vector<Ref<quellon::Object>> objects;
    {
        std::lock_guard lock(mutex_);
        for (const GlobalObject& g : globals_) objects.push_back(g.object);
    }
    return std::ranges::all_of(objects, [](const Ref<quellon::Object>& o) {
        const auto* revived = dynamic_cast<const RevivedService*>(o.get());
        return !revived || revived->answering();
    });
}

size_t ServerApplication::sessionCount() {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::string ServerApplication::lastError() {
    std::lock_guard lock(mutex_);
    return lastError_;
}
