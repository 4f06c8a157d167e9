#pragma once
// Every wait of the pool (a caller waiting for a free connector, the
// watchdog's minute) goes through one clock object, so that tests move time
// by hand and never wait for real.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/os/clock.h"

namespace quellon::nf20gate {

using TimePoint = os::Clock::time_point;

class PoolClock {
public:
    virtual ~PoolClock() = default;
    virtual TimePoint now() = 0;
    // Blocks on cv (whose mutex the lock holds) until it is notified or the
    // deadline has come by this clock; may also return spuriously.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline) = 0;
    // Blocks until notified, with no deadline.
    virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) { cv.wait(lock); }
};

// The system's clock (os::now()).
class SystemPoolClock final : public PoolClock {
public:
    TimePoint now() override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline) override;
};
PoolClock& systemPoolClock();

// Time that moves only when advance() is called; it also stands in for
// os::now() while it lives. A waiter whose deadline passes is woken.
class ManualPoolClock final : public PoolClock {
public:
    explicit ManualPoolClock(TimePoint start = TimePoint(std::chrono::hours(24 * 365 * 30)));
    ~ManualPoolClock() override;

    TimePoint now() override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline) override;
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) override;

    void advance(std::chrono::milliseconds by);
    // Threads now blocked in waitUntil or wait.
    int waiters();
    // Blocks until at least n threads wait on this clock, at most for realBound.
    bool awaitWaiters(int n, std::chrono::milliseconds realBound);

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* cv;
    };
    void enter(std::unique_lock<std::mutex>& lock, std::condition_variable& cv);
    void leave(std::condition_variable& cv);

    std::mutex mu_;
    std::condition_variable changed_;
    TimePoint now_;
    std::vector<Waiter> waiters_;
};

}  // namespace quellon::nf20gate
