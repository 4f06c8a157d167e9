#include "erp/pool/pool_clock.h"

#include <algorithm>

namespace quellon::nf20gate {

TimePoint SystemPoolClock::now() { return os::now(); }

void SystemPoolClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline) {
    os::waitUntil(lock, cv, deadline);
}

PoolClock& systemPoolClock() {
    static SystemPoolClock clock;
    return clock;
}

ManualPoolClock::ManualPoolClock(TimePoint start) : now_(start) {
    os::setClock([this] {
        std::lock_guard<std::mutex> g(mu_);
        return now_;
    });
}

ManualPoolClock::~ManualPoolClock() { os::setClock({}); }

TimePoint ManualPoolClock::now() {
    std::lock_guard<std::mutex> g(mu_);
    return now_;
}

// Registered before the caller's deadline is compared with now(): an advance
// that the waiter does not see yet is sure to find it in the list.
void ManualPoolClock::enter(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) {
    std::lock_guard<std::mutex> g(mu_);
    waiters_.push_back({lock.mutex(), &cv});
    changed_.notify_all();
}

void ManualPoolClock::leave(std::condition_variable& cv) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.cv == &cv; });
    if (it != waiters_.end()) waiters_.erase(it);
    changed_.notify_all();
}

void ManualPoolClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline) {
    enter(lock, cv);
    if (now() < deadline) cv.wait(lock);
    leave(cv);
}

void ManualPoolClock::wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) {
    enter(lock, cv);
    cv.wait(lock);
    leave(cv);
}

void ManualPoolClock::advance(std::chrono::milliseconds by) {
    std::vector<Waiter> toWake;
    {
        std::lock_guard<std::mutex> g(mu_);
        now_ += by;
        toWake = waiters_;
    }
    // Taking the waiter's own mutex means it is either inside cv.wait or has
    // not yet compared its deadline: the notification cannot be lost.
    for (const Waiter& w : toWake) {
        std::lock_guard<std::mutex> g(*w.mutex);
        w.cv->notify_all();
    }
}

int ManualPoolClock::waiters() {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(waiters_.size());
}

bool ManualPoolClock::awaitWaiters(int n, std::chrono::milliseconds realBound) {
    std::unique_lock<std::mutex> g(mu_);
    return changed_.wait_for(g, realBound, [&] { return static_cast<int>(waiters_.size()) >= n; });
}

}  // namespace quellon::nf20gate
