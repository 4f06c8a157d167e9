// What operators see of an application and do with its sessions.
#include <ctime>

#include "outside/appserver/server_application.h"
#include "outside/appserver/tables.h"
#include "platform/automation/factory.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;
using appserver::add;
using appserver::newTable;

namespace {

// An index outside the bounds, or an element that holds no text, gives an empty string, so callers
// may ask for any position without checking first: with bounds 0 to 20, index 23 gives "".
std::string textAt(const SafeArray& a, int32_t i) {
    if (i < a.lbound() || i > a.ubound()) return {};
    const Variant& v = a.at(i);
    return v.isText() ? v.text() : std::string();
}

// The credentials of an Authorization header are the client's secret: the
// operator sees the scheme only.
std::string schemeOnly(const std::string& authorization) {
    // The cut is at the first blank: "Basic abc" becomes "Basic ***".
    size_t blank = authorization.find(' ');
    return blank == std::string::npos ? authorization : authorization.substr(0, blank) + " ***";
}

// Gives the time of day in the server's local zone, without the date. localtime_r fills the
// caller's own struct, so threads calling this together do not overwrite each other's result.
std::string clockTime(quellon::os::Clock::time_point t) {
    std::time_t secs = quellon::os::Clock::to_time_t(t);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

}  // namespace

// Picks the shown fields out of the request by fixed positions. Anything but a one-dimensional
// array gives a Client with its fields unset, and a shorter array leaves the missing ones empty.
ServerApplication::Client ServerApplication::Client::of(const Variant& request) {
    Client c;
    if (!request.isArray() || request.array().dims() != 1) return c;
    const SafeArray& a = request.array();
    c.authorization = schemeOnly(textAt(a, 14));
    c.cacheControl = textAt(a, 15);
    c.connection = textAt(a, 16);
    c.referer = textAt(a, 18);
    c.mail = textAt(a, 19);
    c.address = textAt(a, 23);
    c.host = textAt(a, 24);
    c.url = textAt(a, 27);
    c.agent = textAt(a, 28);
    return c;
}

// Reads the state once and without mutex_. Failed and Stopped share one code, so a caller cannot
// tell them apart from this answer.
int32_t ServerApplication::status() const {
    switch (state_.load()) {
        case State::Loading: return statusStarting;
        case State::Ready: return statusStarted;
        case State::Stopping: return statusStopping;
        case State::Failed:
        case State::Stopped: return statusStopped;
    }
    return statusStopped;
}

Variant ServerApplication::getServicesList() {
    std::vector<GlobalObject> globals;
    {
        // The list is copied under the lock and the table is built after it, so the building holds
        // up no one who waits for mutex_.
        std::lock_guard lock(mutex_);
        globals = globals_;
    }
    Variant list = newTable();
    for (const GlobalObject& g : globals) {
        // Both kinds of service take init values (the tree manager too).
        if (g.kind == Kind::Plain) continue;
        const GlobalObjectBlock* found = nullptr;
        // Names match regardless of case, and the loop runs on after a match, so the last block of
        // a name counts. Without a match the entry still appears, with empty ProgID and
        // Description.
        for (const GlobalObjectBlock& block : init_.objects)
            if (quellon::text::iequals(block.name, g.name)) found = &block;
        Variant entry = newTable();
        add(entry, "Key", g.name);
        add(entry, "ProgID", found ? found->progId : std::string());
        add(entry, "Description", found ? found->description : std::string());
        add(entry, "Ref", Variant(g.object));
        add(list, g.name, entry);
    }
    return list;
}

// One row a session: those in use first, longest unused at the top, then the free ones. The lock
// is held throughout because the matrix is sized before it is filled. With 3 in use and 2 free the
// rows are 0 to 4, and the free ones start at row 3.
Variant ServerApplication::getSessionsList() {
    constexpr int32_t columns = 19;
    std::lock_guard lock(mutex_);
    const Time now = quellon::os::now();
    SafeArray rows = SafeArray::matrix(0, static_cast<int32_t>(sessions_.size() + free_.size()) - 1, 0, columns - 1);
    int32_t r = 0;
    for (const std::string& sid : byLastUse_) {
        // at() throws for an unknown id, so byLastUse_ and sessions_ must always change together
        // under the lock.
        const Session& s = sessions_.at(sid);
        const Client& c = s.client;
        auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - s.lastUse).count();
        // The memory columns (8 to 11) stay empty: every session lives in the server's one heap.
        const Variant cells[columns] = {sid,         "Active",       s.hits,       clockTime(s.lastUse), c.address,
                                        c.host,      c.agent,        std::to_string(idle) + " s", "", "",
                                        "",          "",             s.thread,     c.authorization, c.cacheControl,
                                        c.connection, c.mail,        c.referer,    c.url};
        for (int32_t col = 0; col < columns; ++col) rows.at(r, col) = cells[col];
        ++r;
    }
    for (const auto& [sid, session] : free_) {
        // A free session has no client or times yet, so the whole row is blanked before its id,
        // state and zero hits are set.
        for (int32_t col = 0; col < columns; ++col) rows.at(r, col) = std::string();
        rows.at(r, 0) = sid;
        rows.at(r, 1) = "Free";
        rows.at(r, 2) = 0;
        ++r;
    }
    return Variant(std::move(rows));
}

// Answers 1 for locked, 2 for not locked and -1 for an id not in use. A free session also gives
// -1, since only sessions_ is searched.
int32_t ServerApplication::isSessionLocked(const std::string& sid) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) return -1;
    return it->second.locked ? 1 : 2;
}

// The caller must hold mutex_. Answers 0 when the flag is set, 1 for an unknown id and 2 for a
// free session, which cannot be locked.
int32_t ServerApplication::setLocked(const std::string& sid, bool locked) {
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) {
        for (const auto& f : free_)
            if (f.first == sid) return 2;
        return 1;
    }
    Session& s = it->second;
    // Taken before the flag changes: recount compares the old answer with the new one and moves
    // the client's count of places only if they differ, so locking twice counts once.
    const bool heldPlace = s.holdsPlace();
    s.locked = locked;  // kept: it no longer makes room for a new one
    recount(s, heldPlace);
    return 0;
}

int32_t ServerApplication::lockSession(const std::string& sid) {
    std::lock_guard lock(mutex_);
    return setLocked(sid, true);
}

int32_t ServerApplication::unlockSession(const std::string& sid) {
    std::lock_guard lock(mutex_);
    return setLocked(sid, false);
}

// Takes the session out of its table under the lock but quits it after the lock is released, so
// the quitting does not run under mutex_. Of two callers with the same id only one gets the
// reference; the other gets -1. A locked session is released too.
int32_t ServerApplication::releaseSession(const std::string& sid) {
    Ref<quellon::Object> leaving;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(sid);
        if (it != sessions_.end()) {
            leaving = detach(it);
        } else {
            for (auto f = free_.begin(); f != free_.end(); ++f)
                if (f->first == sid) {
                    leaving = std::move(f->second);
                    // erase makes f invalid, so the loop has to end here.
                    free_.erase(f);
                    break;
                }
        }
    }
    if (!leaving) return -1;
    quitSession(leaving);
    return 0;
}

// Answers 0 when a session was added, 1 when the table is full and 2 when the application is not
// ready. The session is made without the lock, and creating_ accounts for it in the meantime.
int32_t ServerApplication::CreateFreeSession() {
    {
        std::lock_guard lock(mutex_);
        if (state_.load() != State::Ready) return 2;
        if (held() >= maxSessions_) return 1;
        ++creating_;
    }
    auto [sid, session] = createCounted();
    std::unique_lock lock(mutex_);
    --creating_;
    // The application may have left Ready while the lock was open. The new session is in no table
    // yet, so nobody else would quit it.
    if (state_.load() != State::Ready) {
        lock.unlock();
        quitSession(session);
        return 2;
    }
    free_.emplace_back(std::move(sid), std::move(session));
    return 0;
}

// Answers 0 with the tree, 1 when the id is not in use and 2 when the session gave no object. The
// copied reference keeps the session alive during the call, which runs without the lock; it also
// raises the reference count, so mayGiveWay passes the session over.
int32_t ServerApplication::getSessionArchitecture(const std::string& sid, quellon::Out<Variant> table) {
    Ref<quellon::Object> session;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(sid);
        if (it != sessions_.end()) session = it->second.object;
    }
    // Cleared first, so the caller finds an empty table after either failure.
    table = Variant();
    if (!session) return 1;
    Variant tree;
    // The session's own answer tells nothing: the tree is the answer.
    session->call("getSessionArchitecture", {Variant::byRef(tree)});
    if (!tree.isObject()) return 2;
    table = tree;
    return 0;
}

// With 5 sessions in use and 2 free, all is 7 and running is 5. A session still being created is
// in neither.
void ServerApplication::getChannelsStatus(quellon::Out<int32_t> all, quellon::Out<int32_t> running) {
    std::lock_guard lock(mutex_);
    all = static_cast<int32_t>(sessions_.size() + free_.size());
    running = static_cast<int32_t>(sessions_.size());
}
