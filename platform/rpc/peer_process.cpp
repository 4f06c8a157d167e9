#include "platform/rpc/peer_process.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os/process.h"

namespace quellon::rpc {

PeerProcess::PeerProcess(int32_t pid) : pid_(pid), fd_(pid > 0 ? os::holdProcess(pid) : -1) {}

PeerProcess::~PeerProcess() {
    if (fd_ >= 0) ::close(fd_);
}

bool PeerProcess::end(std::chrono::milliseconds wait) const {
    if (fd_ < 0) return false;
    // A process that has ended already cannot be signalled: what counts is that it is gone.
    if (!os::killHeld(fd_) && errno != ESRCH) return false;
    std::vector<int> held{fd_};
    os::awaitGone(held, std::chrono::steady_clock::now() + wait);
    return held.empty();
}

}  // namespace quellon::rpc
