#include "platform/os/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quellon::os {

std::filesystem::path programFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

int32_t processId() { return static_cast<int32_t>(::getpid()); }

namespace {

using Clock = std::chrono::steady_clock;

// The process group of a live process; -1 when it is gone or has ended already.
pid_t groupOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // The program's name, in parentheses, may hold anything: the fields follow its last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0, group = -1;
    if (!(rest >> state >> parent >> group) || state == 'Z') return -1;
    return group;
}

// Descriptors of the group's live processes but this one.
std::vector<int> followersOf(pid_t group) {
    std::vector<int> fds;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == ::getpid() || groupOf(pid) != group) continue;
        const int fd = holdProcess(pid);
        if (fd < 0) continue;
        // The number may have passed to another process between the look and the open: the
        // descriptor holds the one that has it now.
        if (groupOf(pid) != group) {
            ::close(fd);
            continue;
        }
        fds.push_back(fd);
    }
    return fds;
}

}  // namespace

int holdProcess(int32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

bool killHeld(int fd) { return ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0; }

void awaitGone(std::vector<int>& fds, Clock::time_point until) {
    while (!fds.empty()) {
        std::vector<pollfd> watched;
        for (int fd : fds) watched.push_back({fd, POLLIN, 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        const int n = ::poll(watched.data(), watched.size(), static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        fds.clear();
        for (const pollfd& p : watched)
            if (!p.revents) fds.push_back(p.fd);
    }
}

int endGroupFollowers(std::chrono::milliseconds grace, std::chrono::milliseconds wait) {
    const pid_t group = ::getpgrp();
    if (group != ::getpid()) return 0;
    const std::vector<int> held = followersOf(group);
    std::vector<int> left = held;
    awaitGone(left, Clock::now() + grace);
    int ended = 0;
    for (int fd : left) ended += killHeld(fd);
    awaitGone(left, Clock::now() + wait);
    for (int fd : held) ::close(fd);
    return ended;
}

}  // namespace quellon::os
