// The room rule: which session gives way when a full table is asked for a new one.
#include <algorithm>
#include <optional>

#include "outside/appserver/server_application.h"
#include "platform/os/client_address.h"

bool ServerApplication::visitorsPage(const Session& s, Time now) {
    return s.ofAVisitor && !s.loggedIn && s.hits == 1 && now - s.lastUse < madeWindow;
}

bool ServerApplication::mayGiveWay(const Session& s, Time now, bool visitorsPages) {
    // Beyond the table's own reference, one a request under way holds: quit now, the session would fail
    // that request, a new session's first among them.
    return !s.locked && s.object->refCount() == 1 && (visitorsPages || !visitorsPage(s, now));
}

template <class Pick>
ServerApplication::Sessions::iterator ServerApplication::idlest(Time now, Pick pick, bool visitorsPages) {
    for (const std::string& sid : byLastUse_) {
        auto it = sessions_.find(sid);
        if (mayGiveWay(it->second, now, visitorsPages) && pick(it->second)) return it;
    }
    return sessions_.end();
}

template <class Among, class Pick>
ServerApplication::Sessions::iterator ServerApplication::ofTheTopClient(Time now, Among among, Pick pick, bool visitorsPages) {
    auto rank = [](const ClientTally& c) { return std::pair{c.second.places, c.second.made}; };
    // The best rank there is: a session of a client so ranked, the idlest being met first, ends the search.
    std::optional<std::pair<size_t, size_t>> best;
    for (const ClientTally& c : tallies_)
        if (among(c)) best = std::max(best.value_or(rank(c)), rank(c));
    auto top = sessions_.end();
    if (!best) return top;
    for (const std::string& sid : byLastUse_) {
        auto it = sessions_.find(sid);
        const Session& s = it->second;
        if (!among(*s.of) || !mayGiveWay(s, now, visitorsPages) || !pick(s)) continue;
        if (top == sessions_.end() || rank(*s.of) > rank(*top->second.of)) top = it;
        if (rank(*s.of) == best) break;
    }
    return top;
}

void ServerApplication::countFor(Session& s, const std::string& address) {
    ClientTally& tally = *tallies_.try_emplace(quellon::os::clientOf(address)).first;
    if (s.of == &tally) return;
    if (s.of) uncount(s);
    s.of = &tally;
    ++tally.second.sessions;
    if (s.holdsPlace()) ++tally.second.places;
}

void ServerApplication::uncount(Session& s) {
    Tally& t = s.of->second;
    --t.sessions;
    if (s.holdsPlace()) --t.places;
    forget(*std::exchange(s.of, nullptr));
}

void ServerApplication::forget(ClientTally& tally) {
    if (tally.second.sessions == 0 && tally.second.made == 0) tallies_.erase(tallies_.find(tally.first));
}

void ServerApplication::recount(Session& s, bool heldPlace) {
    if (s.holdsPlace() == heldPlace) return;
    if (heldPlace) --s.of->second.places;
    else ++s.of->second.places;
}

void ServerApplication::forgetMade(Time now) {
    while (!made_.empty() && (made_.size() > maxSessions_ || now - made_.front().second >= madeWindow)) {
        ClientTally& tally = *made_.front().first;
        made_.pop_front();
        --tally.second.made;
        forget(tally);
    }
}

ServerApplication::Sessions::iterator ServerApplication::takeRoom(Time now, const std::string& from, bool& wait) {
    forgetMade(now);
    wait = false;
    const ClientTally* asker = nullptr;
    if (auto t = tallies_.find(from); t != tallies_.end()) asker = &*t;
    const size_t asking = 1 + (asker ? asker->second.made : 0), own = asker ? asker->second.places : 0;
    // More than people behind one address come: a flood, who takes room from no one else.
    const bool flood = asking >= 2 && asking > visitors();
    auto places = [](const Session& s) { return s.of->second.places; };
    // Beyond pages nobody came back to, a client takes only his own or of those holding more places than
    // he does: one holding places that made none lately (a flood turned away, whose makings are past) is
    // no newcomer to the others.
    auto holdsMore = [&](const ClientTally& c) { return &c == asker || c.second.places > own; };
    bool toldAtNextRequest = false;

    // A flood's page, of a client that made as many sessions lately as this one, so that one flooding
    // from one address loses his own before a group behind another, which made fewer, loses any. The
    // asking client's own only when he floods, his one-request ones first: the others of a group are
    // people too.
    auto it = idlest(now, [&](const Session& s) {
        if (s.loggedIn || s.hits != 1) return false;
        return s.of == asker ? flood : s.of->second.made >= std::max<size_t>(2, asking);
    });
    if (it == sessions_.end() && flood) it = idlest(now, [&](const Session& s) { return s.of == asker && !s.loggedIn; });
    if (it == sessions_.end() && flood) {
        wait = true;
        return sessions_.end();
    }
    // A page nobody came back to, of a client holding two places at least: a many-address flood leaves them.
    if (it == sessions_.end()) it = idlest(now, [&](const Session& s) { return !s.loggedIn && s.hits == 1 && places(s) >= 2; });
    if (it == sessions_.end() && asking == 1) {
        // A newcomer takes from the largest crowd, its one-request sessions first: people who browse in it
        // give way before a visitor who holds one. A crowd whose every session is serving a request gives
        // way to the next.
        it = ofTheTopClient(now, [&](const ClientTally& c) { return c.second.places >= 2 && holdsMore(c); },
                            [](const Session& s) { return !s.loggedIn; }, false);
        if (it != sessions_.end()) {
            const ClientTally* crowd = it->second.of;
            auto once = idlest(now, [&](const Session& s) { return s.of == crowd && !s.loggedIn && s.hits == 1; });
            if (once != sessions_.end()) it = once;
        }
        // A user name logged in more often than its share gives its idlest session.
        if (it == sessions_.end() && own == 0)
            if (std::optional<std::string> name = nameBeyondShare()) {
                it = idlest(now, [&](const Session& s) { return s.loggedIn && s.user == *name; });
                toldAtNextRequest = it != sessions_.end();
            }
    }
    // A page nobody came back to, of anyone: by now each client holds one (a visitor still typing comes this late).
    if (it == sessions_.end()) it = idlest(now, [](const Session& s) { return !s.loggedIn && s.hits == 1; });
    // Pages are kept for their visitors' posts, but not against a client holding fewer places than their
    // client does: so many addresses that flood cannot keep a newcomer out, and one address cannot keep
    // many out. Evening out, the top client gives way first; none gives way to one that would then hold more.
    if (it == sessions_.end())
        it = ofTheTopClient(now, [&](const ClientTally& c) { return &c != asker && holdsMore(c); },
                            [](const Session& s) { return !s.loggedIn && s.hits == 1; }, true);
    if (it == sessions_.end() && asking >= 2) {
        // The rest are people: his address's other visitors, or clients that hold no more than he does.
        wait = true;
        return sessions_.end();
    }
    if (it == sessions_.end()) it = idlest(now, [&](const Session& s) { return !s.loggedIn && holdsMore(*s.of); });
    if (it == sessions_.end() && own == 0) {
        // Last, a user who has left his session for a while; one active within the floor keeps it.
        it = idlest(now, [&](const Session& s) { return now - s.lastUse >= loggedInFloor; });
        toldAtNextRequest = true;
    }
    if (it == sessions_.end()) {
        // One who holds places may ask again in a moment: his own pages are past their visitors' time soon.
        wait = own > 0;
        return sessions_.end();
    }
    if (toldAtNextRequest) {
        if (endedToMakeRoom_.size() >= 64) endedToMakeRoom_.pop_front();
        endedToMakeRoom_.push_back(it->first);
    }
    return it;
}

std::optional<std::string> ServerApplication::nameBeyondShare() const {
    std::unordered_map<std::string_view, size_t> held;
    for (const auto& [sid, s] : sessions_)
        if (s.loggedIn && !s.locked && !s.user.empty() && ++held[s.user] > sessionsPerUser_) return s.user;
    return std::nullopt;
}

ServerApplication::Sessions::iterator ServerApplication::beyondShare(Time now, const std::string& who,
                                                                     const quellon::Object* keep) {
    size_t held = 0;
    for (const auto& [id, other] : sessions_) held += other.loggedIn && other.user == who;
    if (held <= sessionsPerUser_) return sessions_.end();
    return idlest(now, [&](const Session& o) { return o.loggedIn && o.user == who && o.object.get() != keep; });
}
