#pragma once
// The sockets between two processes that carry whole frames. A connection
// has a control lane (lane openings and releases) and one lane per thread
// that calls over it, so that a call and its reply each cost one write and
// one read and the reply wakes only its caller. At any moment one thread
// reads a lane: the caller while it waits for a reply, or, on the side that
// serves it, the lane's own thread. Any thread may write whole frames.
//
// The control lane is one socket both ways. A call lane is two sockets, one
// per direction: reading a socket wakes whoever waits on the socket that
// wrote the bytes (its buffer has room again), and the writer of a one-way
// socket never waits on it, so a read wakes nobody.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/rpc/call_chain.h"
#include "platform/rpc/message_codec.h"

namespace quellon::rpc {

class Lane {
public:
    enum class Kind {
        Control,  // the connection's first socket: lane openings and releases
        Opened,   // this side opened it and calls over it
        Served    // the peer opened it; this side serves its calls
    };
    // Takes the descriptor (the control lane).
    Lane(int fd, Kind kind) : readFd_(fd), writeFd_(fd), kind_(kind) {}
    // Takes both descriptors (a call lane).
    Lane(int readFd, int writeFd, Kind kind) : readFd_(readFd), writeFd_(writeFd), kind_(kind) {}
    ~Lane();
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    int readFd() const { return readFd_; }
    bool opened() const { return kind_ == Kind::Opened; }

    // Writes one or more whole frames; false when the peer is gone, or when
    // it does not take them by the deadline (the lane is then broken).
    bool send(std::span<const uint8_t> frames,
              std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // The same with descriptors that the peer receives with the bytes.
    bool sendWithDescriptors(std::span<const uint8_t> frames, std::span<const int> fds);
    // Ends both directions; a thread reading the lane sees its end.
    void shut();

    // Frames that need not go at once (releases by a thread outside any call):
    // they go out ahead of the next frames sent on the lane, so that the peer
    // is woken once for both, or within a few milliseconds when none follow.
    void defer(std::span<const uint8_t> frames, const std::shared_ptr<Lane>& self);
    bool hasDeferred() const { return hasDeferred_.load(std::memory_order_relaxed); }
    void flushDeferred();

    // Only for the thread that reads the lane now. ----
    enum class Fill { Data, Empty, Closed };
    // Reads what the socket has (waiting for some when block is set).
    // Descriptors that came along are kept for takeDescriptor.
    Fill fill(bool block);
    // The next complete message read, or nothing. Throws DecodeError.
    std::optional<Message> next();
    // The oldest descriptor received and not yet taken, or -1.
    int takeDescriptor();
    // The caller's waits on this lane, innermost last: replies find theirs here.
    std::vector<Waiter*> waiting;

    // A lane whose state is unknown (its caller gave up waiting) is not used again.
    std::atomic<bool> broken{false};

private:
    const int readFd_;
    const int writeFd_;
    const Kind kind_;
    // Writes whatever waits, then frames; under writeMutex_.
    bool sendLocked(std::span<const uint8_t> frames, std::optional<std::chrono::steady_clock::time_point> deadline);

    std::mutex writeMutex_;
    std::vector<uint8_t> deferred_;  // under writeMutex_
    std::atomic<bool> hasDeferred_{false};
    std::atomic<bool> flushQueued_{false};
    friend class DeferredFlusher;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;  // first unhandled byte
    size_t end_ = 0;    // past the last byte read
    std::deque<int> descriptors_;
};

}  // namespace quellon::rpc
