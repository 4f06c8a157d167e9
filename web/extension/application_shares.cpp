#include "web/extension/application_shares.h"

#include <algorithm>
#include <utility>

ApplicationShares::ApplicationShares(std::chrono::milliseconds patience, size_t most)
    : patience_(patience), most_(most) {
    unknown_.lastMoved = Clock::now();
}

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
    return take(s, share, deadline, lock) ? Place(this, &s) : Place();
}

void ApplicationShares::known(Place& place, std::string_view appKey, size_t share, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (place.share_ != &unknown_) return;
    auto it = known_.find(appKey);
    if (it == known_.end()) {
        // The server named it: a key of a real application, as many of them as it has.
        if (known_.size() >= most_) return;
        auto made = std::make_unique<Share>();
        made->lastMoved = Clock::now();
        it = known_.emplace(std::string(appKey), std::move(made)).first;
    }
    Share& to = *it->second;
    const bool moved = take(to, share, deadline, lock);
    give(unknown_);
    place.share_ = moved ? &to : nullptr;
}

ApplicationShares::Counts ApplicationShares::counts(std::string_view appKey) {
    std::lock_guard lock(mutex_);
    const Share& s = shareOf(appKey);
    return {s.running, s.waiting.size()};
}

bool ApplicationShares::take(Share& s, size_t most, Clock::time_point deadline, std::unique_lock<std::mutex>& lock) {
    if (s.running < most && s.waiting.empty()) {
        ++s.running;
        s.lastMoved = Clock::now();
        return true;
    }
    // Calls that end hand their places on one by one; calls that hang end none, and then
    // waiting would only hold the host's thread from another application's page.
    Waiter me;
    auto at = s.waiting.insert(s.waiting.end(), &me);
    for (;;) {
        if (me.granted) return true;
        const Clock::time_point until = std::min(deadline, s.lastMoved + patience_);
        if (Clock::now() >= until) break;
        me.handed.wait_until(lock, until);
    }
    s.waiting.erase(at);
    return false;
}

void ApplicationShares::give(Share& s) {
    s.lastMoved = Clock::now();
    if (s.waiting.empty()) {
        --s.running;
        return;
    }
    Waiter* next = s.waiting.front();
    s.waiting.pop_front();
    next->granted = true;
    next->handed.notify_one();
}
