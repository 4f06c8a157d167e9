/*
 * Limits how many calls run at once for each application key, with a first-come queue behind each
 * limit. enter and known either count a request as running or pass it to park, which queues it on
 * its share or refuses it. A queued request leaves through handOn when a running place ends, or is
 * refused by the keeper thread or endParked. mutex_ guards the shares and the keeper's state, and
 * is released around granted, refused and ask_. Whoever takes a request off a list under the lock
 * also calls it, so it gets one answer.
 */
#include "web/extension/application_shares.h"

#include <algorithm>
#include <utility>
#include <vector>

ApplicationShares::ApplicationShares(Ask ask, std::chrono::milliseconds askEvery, size_t most)
    : ask_(std::move(ask)), askEvery_(askEvery), most_(most) {}

ApplicationShares::~ApplicationShares() { endParked(); }

ApplicationShares::Place::Place(Place&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), share_(std::exchange(other.share_, nullptr)) {}

ApplicationShares::Place& ApplicationShares::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        leave();
        owner_ = std::exchange(other.owner_, nullptr);
        share_ = std::exchange(other.share_, nullptr);
    }
    return *this;
}

void ApplicationShares::Place::leave() {
    // Cleared before handOn, so a second leave or the destructor does not give the same place up
    // twice. The owner must still exist here.
    if (Share* share = std::exchange(share_, nullptr)) owner_->handOn(*share);
}

// Callers hold mutex_. The reference outlives the lock, because shares sit behind unique_ptr and
// are not erased.
ApplicationShares::Share& ApplicationShares::shareOf(std::string_view appKey) {
    auto it = known_.find(appKey);
    return it == known_.end() ? unknown_ : *it->second;
}

ApplicationShares::Entry ApplicationShares::enter(std::string_view appKey, size_t share, Clock::time_point deadline,
                                                  Place& place, Parked& request) {
    std::lock_guard lock(mutex_);
    Share& s = shareOf(appKey);
    // A newcomer queues behind those already parked even when running is below its limit, so it
    // cannot overtake them.
    if (s.running < share && s.waiting.empty()) {
        ++s.running;
        // place must come in empty: assigning over a held one would enter handOn, which locks
        // mutex_ again.
        place = Place(this, &s);
        return Entry::Taken;
    }
    return park(s, deadline, request);
}

ApplicationShares::Entry ApplicationShares::known(Place& place, std::string_view appKey, size_t share,
                                                  Clock::time_point deadline, Parked& request) {
    std::unique_lock lock(mutex_);
    if (place.share_ != &unknown_) return Entry::Taken;
    auto it = known_.find(appKey);
    // With most_ at 64, a 65th key keeps its place in unknown_, where shareOf also sends its later
    // requests.
    if (it == known_.end()) {
        // The server named it: a key of a real application, as many of them as it has.
        if (known_.size() >= most_) return Entry::Taken;
        it = known_.emplace(std::string(appKey), std::make_unique<Share>()).first;
        it->second->appKey = appKey;
    }
    Share& to = *it->second;
    // Given up before the request may be handed a place of its new share on another thread.
    place.share_ = nullptr;
    Entry entry = Entry::Taken;
    if (to.running < share && to.waiting.empty()) {
        ++to.running;
        place.share_ = &to;
    } else {
        entry = park(to, deadline, request);
    }
    lock.unlock();
    handOn(unknown_);
    return entry;
}

ApplicationShares::Counts ApplicationShares::counts(std::string_view appKey) {
    std::lock_guard lock(mutex_);
    const Share& s = shareOf(appKey);
    return {s.running, s.waiting.size()};
}

ApplicationShares::Entry ApplicationShares::park(Share& s, Clock::time_point deadline, Parked& request) {
    // With askEvery_ at 5 s and a silent answer to a question asked at 100 s, a request at 103 s
    // is refused, while one at 105 s is parked and makes the keeper ask again.
    const Clock::time_point now = quellon::os::steadyNow(), askAt = s.told + askEvery_;
    // A sound application ends its calls, however slowly: its requests wait their turn. One whose ERP side
    // hangs ends none until the server replaces that side: its requests are told so at once.
    if (ending_ || deadline <= now || (s.silent && now < askAt)) return Entry::Refused;
    request.deadline_ = deadline;
    s.waiting.push_back(&request);
    if (!keeper_.joinable()) {
        keeper_ = std::thread([this] { keep(); });
    } else if (deadline < keeperWake_ || (&s != &unknown_ && askAt < keeperWake_)) {
        // While the keeper works, keeperWake_ is min and neither comparison holds: it scans every
        // share again before it waits, so it needs no signal.
        keeperWakes_.notify_one();
    }
    return Entry::Parked;
}

void ApplicationShares::handOn(Share& s) {
    for (;;) {
        Parked* next;
        {
            std::lock_guard lock(mutex_);
            if (s.waiting.empty()) {
                // The count drops only when nobody waits. Otherwise the place passes on with
                // running unchanged, so a newcomer cannot slip in between.
                --s.running;
                return;
            }
            next = s.waiting.front();
            s.waiting.pop_front();
        }
        Place place(this, &s);
        next->granted(place);
        if (!place) return;
        place.share_ = nullptr;  // not taken: it goes to the next
    }
}

void ApplicationShares::keep() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        keeperWake_ = Clock::time_point::min();
        const Clock::time_point now = quellon::os::steadyNow();
        Clock::time_point wake = Clock::time_point::max();
        std::vector<Parked*> expired;
        // One share is asked about per pass, and expired requests go first. A share passed over
        // keeps its old told, so a later scan finds it due again.
        Share* due = nullptr;
        auto look = [&](Share& s) {
            for (auto it = s.waiting.begin(); it != s.waiting.end();) {
                if ((*it)->deadline_ <= now) {
                    expired.push_back(*it);
                    it = s.waiting.erase(it);
                } else {
                    wake = std::min(wake, (*it)->deadline_);
                    ++it;
                }
            }
            if (&s == &unknown_ || s.waiting.empty()) return;  // nothing to ask about, or nobody waits for it
            const Clock::time_point askAt = s.told + askEvery_;
            if (askAt <= now) due = due ? due : &s;
            else wake = std::min(wake, askAt);
        };
        look(unknown_);
        for (auto& [key, share] : known_) look(*share);
        if (!expired.empty()) {
            lock.unlock();
            for (Parked* p : expired) p->refused();
            lock.lock();
        } else if (due) {
            ask(*due, lock);
        } else if (wake == Clock::time_point::max()) {
            keeperWake_ = wake;
            keeperWakes_.wait(lock);
        } else {
            keeperWake_ = wake;
            quellon::os::waitUntil(lock, keeperWakes_, wake);
        }
    }
}

void ApplicationShares::ask(Share& s, std::unique_lock<std::mutex>& lock) {
    // Stamped before the question, so its duration counts towards askEvery_: an answer that takes
    // 2 s of 5 leaves 3 s of refusals. A share already silent also refuses newcomers while the
    // question runs.
    s.told = quellon::os::steadyNow();
    const std::string key = s.appKey;
    lock.unlock();
    bool answers = true;
    try {
        answers = ask_(key);
    } catch (...) {
        // Nothing learnt: the requests wait within their own bounds.
    }
    lock.lock();
    s.silent = !answers;
    if (answers) return;
    // Those parked now are refused whatever the time the answer took: they waited while it did.
    std::vector<Parked*> refused(s.waiting.begin(), s.waiting.end());
    // Emptied before the lock goes, so handOn cannot grant a request that is about to be refused.
    s.waiting.clear();
    lock.unlock();
    for (Parked* p : refused) p->refused();
    lock.lock();
}

void ApplicationShares::endParked() {
    std::vector<Parked*> parked;
    std::thread keeper;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        auto take = [&](Share& s) {
            parked.insert(parked.end(), s.waiting.begin(), s.waiting.end());
            s.waiting.clear();
        };
        take(unknown_);
        for (auto& [key, share] : known_) take(*share);
        // Moved out so the join happens without mutex_, which the keeper needs to finish, and so a
        // later park can start a new one. The keeper's own thread must not get here, as it would
        // join itself.
        keeper = std::move(keeper_);
    }
    keeperWakes_.notify_all();
    if (keeper.joinable()) keeper.join();
    for (Parked* p : parked) p->refused();
    std::lock_guard lock(mutex_);
    // Reset after the join: until then park refuses newcomers, and the old keeper is sure to see
    // the flag.
    ending_ = false;
}
