#pragma once
// Small helpers over Unix stream sockets. Every descriptor is close-on-exec.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace quellon::rpc {

// Writes everything; false when the peer is gone. Never raises SIGPIPE.
bool sendAll(int fd, std::span<const uint8_t> bytes);
// The same, giving up at the deadline (a peer that stopped reading); false then too.
bool sendAllUntil(int fd, std::span<const uint8_t> bytes, std::chrono::steady_clock::time_point deadline);
// The same, with descriptors that travel with the first byte (at most 4).
bool sendAllWithDescriptors(int fd, std::span<const uint8_t> bytes, std::span<const int> passed);
// Whether the process at the other end runs as this process's user.
bool peerIsSameUser(int fd);
// The process id at the other end, or -1.
pid_t peerPid(int fd);
// Connects to a socket file; -1 with errno set when that fails.
int connectUnix(const std::filesystem::path& path);
// A listening socket bound to path (readable and writable by the user only).
int listenUnix(const std::filesystem::path& path);
// Throws AutomationError when the path does not fit a socket address.
void checkSocketPath(const std::filesystem::path& path);

}  // namespace quellon::rpc
