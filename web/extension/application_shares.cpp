#include "web/extension/application_shares.h"

#include <algorithm>
#include <utility>

ApplicationShares::ApplicationShares(Ask ask, std::chrono::milliseconds askEvery, size_t most)
    : ask_(std::move(ask)), askEvery_(askEvery), most_(most) {}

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
    if (!share_) return;
    std::lock_guard lock(owner_->mutex_);
    owner_->give(*std::exchange(share_, nullptr));
}

ApplicationShares::Share& ApplicationShares::shareOf(std::string_view appKey) {
    auto it = known_.find(appKey);
    return it == known_.end() ? unknown_ : *it->second;
}

ApplicationShares::Place ApplicationShares::enter(std::string_view appKey, size_t share, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    Share& s = shareOf(appKey);
    return take(s, appKey, share, deadline, lock) ? Place(this, &s) : Place();
}

void ApplicationShares::known(Place& place, std::string_view appKey, size_t share, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (place.share_ != &unknown_) return;
    auto it = known_.find(appKey);
    if (it == known_.end()) {
        // The server named it: a key of a real application, as many of them as it has.
        if (known_.size() >= most_) return;
        it = known_.emplace(std::string(appKey), std::make_unique<Share>()).first;
    }
    Share& to = *it->second;
    const bool moved = take(to, appKey, share, deadline, lock);
    give(unknown_);
    place.share_ = moved ? &to : nullptr;
}

ApplicationShares::Counts ApplicationShares::counts(std::string_view appKey) {
    std::lock_guard lock(mutex_);
    const Share& s = shareOf(appKey);
    return {s.running, s.waiting.size()};
}

bool ApplicationShares::take(Share& s, std::string_view appKey, size_t most, Clock::time_point deadline,
                             std::unique_lock<std::mutex>& lock) {
    if (s.running < most && s.waiting.empty()) {
        ++s.running;
        return true;
    }
    // A sound application ends its calls, however slowly: its requests wait their turn. One whose ERP side
    // hangs ends none until the server replaces that side, and waiting would only hold the host's thread
    // from another application's page.
    const bool asks = &s != &unknown_;
    Waiter me;
    auto at = s.waiting.insert(s.waiting.end(), &me);
    for (;;) {
        if (me.granted) return true;
        const Clock::time_point now = quellon::os::steadyNow(), askAt = s.told + askEvery_;
        if (me.refused || (s.silent && now < askAt) || now >= deadline) break;
        if (asks && !s.asking && now >= askAt) {
            ask(s, appKey, lock);
            continue;
        }
        // Whoever asks tells every waiter what the server said.
        quellon::os::waitUntil(lock, me.handed, asks && !s.asking ? std::min(deadline, askAt) : deadline);
    }
    s.waiting.erase(at);
    return false;
}

void ApplicationShares::ask(Share& s, std::string_view appKey, std::unique_lock<std::mutex>& lock) {
    s.asking = true;
    s.told = quellon::os::steadyNow();
    const std::string key(appKey);
    lock.unlock();
    bool answers = true;
    try {
        answers = ask_(key);
    } catch (...) {
        // Nothing learnt: the requests wait within their own bounds.
    }
    lock.lock();
    s.asking = false;
    s.silent = !answers;
    // Those waiting now are refused whatever the time the answer took: they waited while it did.
    for (Waiter* w : s.waiting) {
        w->refused = s.silent;
        w->handed.notify_one();
    }
}

void ApplicationShares::give(Share& s) {
    if (s.waiting.empty()) {
        --s.running;
        return;
    }
    Waiter* next = s.waiting.front();
    s.waiting.pop_front();
    next->granted = true;
    next->handed.notify_one();
}
