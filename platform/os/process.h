#pragma once
// The running process as the system sees it.
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace quellon::os {

// The folder of the running program (build/bin for the build's programs).
std::filesystem::path programFolder();
int32_t processId();

// Ends the other processes of this one's process group, where this one leads it (a server that its
// supervisor started in a session of its own): the servers it started and the ones they started.
// They end by themselves once their connections close, unless they are stopped or hang: those still
// there after `grace` are ended (SIGKILL, which a stopped process gets too), and waited for up to
// `wait` more. Answers how many it ended; 0 where this process leads no group.
int endGroupFollowers(std::chrono::milliseconds grace, std::chrono::milliseconds wait);

}  // namespace quellon::os
