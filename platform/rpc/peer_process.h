#pragma once
// The process at the other end of a connection, where this side started it (a local server). It is
// held by a descriptor of its own, so that ending it never reaches another process that took over
// its number once it was gone (it is no child of ours: nobody here reaps it).
#include <chrono>
#include <cstdint>

namespace quellon::rpc {

class PeerProcess {
public:
    // pid 0: none.
    explicit PeerProcess(int32_t pid);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int32_t pid() const { return pid_; }
    // Ends it at once (a stopped one too) and waits up to `wait` for it to be gone; false when
    // there is none to end, or it is still there.
    bool end(std::chrono::milliseconds wait) const;

private:
    const int32_t pid_;
    const int fd_;
};

}  // namespace quellon::rpc
