#pragma once
// The one clock of the system. Tests replace it so that nothing waits for
// real time and times of day are known.
#include <chrono>
#include <functional>

namespace quellon::os {

using Clock = std::chrono::system_clock;

Clock::time_point now();
// Replaces the clock for this process; an empty function restores the real one.
void setClock(std::function<Clock::time_point()> clock);

// The local time of day of now() as a fraction of a day (an automation time).
double timeOfDay();
// Local date and time of now() as an automation date (days since 1899-12-30).
double nowAsDate();

}  // namespace quellon::os
