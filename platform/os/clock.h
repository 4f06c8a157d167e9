#pragma once
// The one clock of the system. Tests replace it so that nothing waits for
// real time and times of day are known.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace quellon::os {

using Clock = std::chrono::system_clock;
// For spans of time (a pause, a window): it never jumps when someone sets the system's time.
using SteadyClock = std::chrono::steady_clock;

Clock::time_point now();
// The steady clock; under a replaced clock it moves as the replacement does, by the same span.
SteadyClock::time_point steadyNow();
// Replaces the clock for this process; an empty function restores the real one.
void setClock(std::function<Clock::time_point()> clock);

// Blocks on cv, whose mutex the lock holds, until it is notified or the deadline has come by now();
// may also return early, so callers look again at what they wait for. A replaced clock moves
// without notice: under it the wait looks at the clock again every few milliseconds.
void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Clock::time_point deadline);
// The same with a deadline by steadyNow().
void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyClock::time_point deadline);

// The boot of the machine this process runs in (its kernel's boot ID): the steady clock goes on
// across processes within one boot only, so a steady time kept in a file is this boot's or none.
std::string machineBoot();

// The local time of day of now() as a fraction of a day (an automation time).
double timeOfDay();
// Local date and time of now() as an automation date (days since 1899-12-30).
double nowAsDate();

}  // namespace quellon::os
