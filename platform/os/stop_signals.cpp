/*
 * Turns the stop signals and the end of an inherited pipe into descriptors that one poll can
 * watch. takeStopSignals blocks SIGINT and SIGTERM, opens a signalfd for them and adopts the
 * lifeline. waitForStop polls what it left in the two file-wide descriptors, so it has to come
 * later.
 */
#include "platform/os/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace quellon::os {
namespace {

int signals = -1;
int lifeline = -1;

// The descriptor that QUELLON_LIFELINE names when it is an inherited pipe, else -1.
int takeLifeline() {
    const char* named = std::getenv("QUELLON_LIFELINE");
    if (!named) return -1;
    int fd = -1;
    try {
        fd = std::stoi(named);
    } catch (const std::exception&) {
        fd = -1;
    }
    ::unsetenv("QUELLON_LIFELINE");
    struct stat st{};
    // Only an open pipe is accepted: a regular file, for instance, polls as readable at once and
    // would stop the server.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

}  // namespace

void takeStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    signals = ::signalfd(-1, &stop, SFD_CLOEXEC);
    if (signals < 0) throw std::system_error(errno, std::generic_category(), "cannot take the stop signals");
    lifeline = takeLifeline();
}

bool waitForStop(std::optional<std::chrono::milliseconds> limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
    for (;;) {
        pollfd watched[2] = {{signals, POLLIN, 0}, {lifeline, POLLIN, 0}};
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            // The time left is worked out anew each round, so interruptions do not stretch the
            // limit. A negative value would make poll wait for ever, hence the floor of 0.
            timeout = static_cast<int>(std::max<int64_t>(left.count(), 0));
        }
        int n = ::poll(watched, lifeline >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return false;
        if (n > 0 && watched[0].revents) {
            signalfd_siginfo info{};
            // Reading takes the signal off the pending ones, so a later call waits for a new one.
            // The lifeline's end stays visible to later calls.
            [[maybe_unused]] ssize_t r = ::read(signals, &info, sizeof info);
        }
        // The run never writes to its lifeline: whatever wakes it is its end. A
        // wait that fails could not see a stop either: the server stops.
        return true;
    }
}

}  // namespace quellon::os
