#pragma once
// One socket between two processes that carries whole frames. A connection
// has a control lane (lane openings and releases) and one lane per thread
// that calls over it, so that a call and its reply each cost one write and
// one read and the reply wakes only its caller. At any moment one thread
// reads a lane: the caller while it waits for a reply, or, on the side that
// serves it, the lane's own thread. Any thread may write whole frames.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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
    // Takes the descriptor.
    Lane(int fd, Kind kind) : fd_(fd), kind_(kind) {}
    ~Lane();
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    int fd() const { return fd_; }
    bool opened() const { return kind_ == Kind::Opened; }

    // Writes one or more whole frames; false when the peer is gone, or when
    // it does not take them by the deadline (the lane is then broken).
    bool send(std::span<const uint8_t> frames,
              std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // The same with a descriptor that the peer receives with the bytes.
    bool sendWithDescriptor(std::span<const uint8_t> frames, int fd);
    // Ends both directions; a thread reading the lane sees its end.
    void shut();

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
    const int fd_;
    const Kind kind_;
    std::mutex writeMutex_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;  // first unhandled byte
    size_t end_ = 0;    // past the last byte read
    std::deque<int> descriptors_;
};

}  // namespace quellon::rpc
