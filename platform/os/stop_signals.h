#pragma once
// How a server learns that it is to stop. SIGINT and SIGTERM ask it to. SIGHUP
// and SIGPIPE are ignored: a server has no terminal whose hang-up concerns it,
// and a write to a closed pipe or socket is that write's error, not the end of
// the server (its children inherit both). A server that `./quellon run`
// supervises is also asked to stop when that run ends, however it ends (its
// shell killed outright included): QUELLON_LIFELINE names an inherited
// descriptor, the reading end of a pipe whose writing end the run's shell alone
// holds, which comes to its end when that shell does.
#include <chrono>
#include <optional>

namespace quellon::os {

// Call first in main, before any thread starts: every thread inherits the stop
// signals blocked, so that they reach waitForStop alone. Takes the lifeline out
// of the environment, so that the processes the server starts do not see it.
void takeStopSignals();

// Waits until the server is asked to stop, at most `limit` (without one, for
// ever): false when the time ran out first.
bool waitForStop(std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace quellon::os
