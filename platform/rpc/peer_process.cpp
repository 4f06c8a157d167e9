#include "platform/rpc/peer_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quellon::rpc {

PeerProcess::PeerProcess(int32_t pid)
    : pid_(pid), fd_(pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1) {}

PeerProcess::~PeerProcess() {
    if (fd_ >= 0) ::close(fd_);
}

bool PeerProcess::end(std::chrono::milliseconds wait) const {
    if (fd_ < 0) return false;
    // A process that has ended already cannot be signalled: what counts is that it is gone.
    if (::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0) != 0 && errno != ESRCH) return false;
    pollfd p{fd_, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int n = ::poll(&p, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30)));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

}  // namespace quellon::rpc
