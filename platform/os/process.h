#pragma once
// The running process as the system sees it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quellon::os {

// The folder of the running program (build/bin for the build's programs).
std::filesystem::path programFolder();
int32_t processId();

// A descriptor that holds the process pid (a pidfd), so that a signal through it never reaches another
// process that took over the number once it was gone; -1 when there is none.
int holdProcess(int32_t pid);
// Ends the held process at once (SIGKILL, which a stopped one gets too): false when it could not be
// signalled, with errno ESRCH when it has ended already.
bool killHeld(int fd);
// Waits until the held processes are gone or until has come: those gone are taken out of fds (whose
// owner closes them).
void awaitGone(std::vector<int>& fds, std::chrono::steady_clock::time_point until);

// Ends the other processes of this one's process group, where this one leads it (a server that its
// supervisor started in a session of its own): the servers it started and the ones they started.
// They end by themselves once their connections close, unless they are stopped or hang: those still
// there after `grace` are ended (SIGKILL, which a stopped process gets too), and waited for up to
// `wait` more. Answers how many it ended; 0 where this process leads no group.
int endGroupFollowers(std::chrono::milliseconds grace, std::chrono::milliseconds wait);

}  // namespace quellon::os
