/*
 * Tells the time from the real clocks or from one replacement function that setClock installs.
 * now() and steadyNow() both draw on it, and the waits and date functions go through these two, so
 * a replacement moves them all together. The function is shared under a mutex, and an atomic flag
 * spares readers the lock while no replacement is set.
 */
#include "platform/os/clock.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <fstream>
#include <mutex>

namespace quellon::os {
namespace {
std::mutex mutex;
// Whether a replacement is set, so the real clock is read without the lock:
// caches ask for the time at every lookup.
std::atomic<bool> replaced{false};
std::function<Clock::time_point()>& override() {
    static std::function<Clock::time_point()> f;
    return f;
}

std::tm localNow(long& micros) {
    Clock::time_point t = now();
    std::time_t secs = Clock::to_time_t(t);
    micros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000);
    if (micros < 0) micros += 1000000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    return tm;
}
}  // namespace

Clock::time_point now() {
    if (!replaced.load(std::memory_order_acquire)) return Clock::now();
    std::lock_guard lock(mutex);
    // Tested again under the lock, as the replacement may have been taken away since the flag was
    // read. It runs with the mutex held, so it must not call now() or setClock() itself.
    return override() ? override()() : Clock::now();
}

SteadyClock::time_point steadyNow() {
    if (!replaced.load(std::memory_order_acquire)) return SteadyClock::now();
    std::lock_guard lock(mutex);
    if (!override()) return SteadyClock::now();
    // The replacement's time since its epoch serves as the steady time, so such values do not
    // compare with ones taken from the real steady clock.
    return SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(override()().time_since_epoch()));
}

void setClock(std::function<Clock::time_point()> clock) {
    std::lock_guard lock(mutex);
    override() = std::move(clock);
    replaced.store(static_cast<bool>(override()), std::memory_order_release);
}

void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Clock::time_point deadline) {
    // The real wait is measured on the steady clock from what remains by the system's clock.
    auto remaining = deadline - now();
    if (remaining <= Clock::duration::zero()) return;
    // Under a replaced clock a deadline two seconds off is waited for in steps of 5 ms, one step a
    // call.
    if (replaced.load(std::memory_order_acquire)) remaining = std::min<Clock::duration>(remaining, std::chrono::milliseconds(5));
    cv.wait_for(lock, remaining);
}

void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyClock::time_point deadline) {
    auto remaining = deadline - steadyNow();
    if (remaining <= SteadyClock::duration::zero()) return;
    if (replaced.load(std::memory_order_acquire))
        remaining = std::min<SteadyClock::duration>(remaining, std::chrono::milliseconds(5));
    cv.wait_for(lock, remaining);
}

double timeOfDay() {
    long micros = 0;
    std::tm tm = localNow(micros);
    // 18:00 gives 64800 / 86400 = 0.75.
    return (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + micros / 1e6) / 86400.0;
}

double nowAsDate() {
    long micros = 0;
    std::tm tm = localNow(micros);
    // Days from 1899-12-30 to the local date, by the civil-calendar day count.
    auto days = std::chrono::sys_days(std::chrono::year(tm.tm_year + 1900) / (tm.tm_mon + 1) / tm.tm_mday) -
                std::chrono::sys_days(std::chrono::year(1899) / 12 / 30);
    // Noon on 2000-01-01 gives 36526 + 0.5.
    return static_cast<double>(days.count()) + timeOfDay();
}

std::string machineBoot() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    // The id stays empty when the file cannot be read.
    std::getline(in, id);
    return id;
}

}  // namespace quellon::os
