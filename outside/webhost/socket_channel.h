#pragma once
// An extension call's response written by the call's thread straight to the
// connection's socket: while a request is in its extension the I/O side does
// nothing with the socket, so handing each write over to an I/O thread would
// only cost two thread wake-ups a write. What the extension writes is gathered
// and goes out in large pieces, a whole page usually in one send().
//
// The call never waits for its client: what the socket does not take at once
// stays behind (the backlog), and once the call has returned its connection
// sends it as the client reads. The backlog counts against a budget, the
// host's bound on what one client may leave unread.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "outside/webhost/extension_host.h"

namespace quellon::webhost {

// The bytes one client's answers may hold in the host.
class UnreadBudget {
public:
    virtual ~UnreadBudget() = default;
    // False when the client may hold no more.
    virtual bool take(uint64_t bytes) = 0;
    virtual void give(uint64_t bytes) = 0;
};

// What the socket had not taken when the call returned. Its bytes are taken
// from the budget, to be given back as they go out.
struct Backlog {
    std::string bytes;
    size_t start = 0;  // bytes before it went out already
    size_t size() const { return bytes.size() - start; }
};

class SocketChannel final : public ResponseChannel {
public:
    // Gathered bytes go out once they pass this many.
    static constexpr size_t kFlushBytes = 64 * 1024;

    // fd stays the caller's. budget (none: no bound) is asked for every byte
    // of the backlog; a backlog beyond it fails the answer and shuts the
    // connection down. Once cutOff turns true (the host closed the connection
    // under the call) every further send fails, held back or not.
    SocketChannel(int fd, UnreadBudget* budget = nullptr, const std::atomic<bool>* cutOff = nullptr)
        : fd_(fd), budget_(budget), cutOff_(cutOff) {}
    ~SocketChannel() override;
    SocketChannel(const SocketChannel&) = delete;
    SocketChannel& operator=(const SocketChannel&) = delete;

    bool send(std::string_view bytes) override;
    // Sends what the socket takes now; the rest stays in the backlog.
    bool flush() override;
    // Sending failed: the connection is shut down and must not serve again.
    bool failed() const { return failed_; }
    // What the socket has not taken (tried once more), for the connection to
    // send; the channel holds nothing afterwards.
    Backlog takeBacklog();

private:
    // The held bytes, then more, in as few send() calls as the socket takes
    // without waiting; the rest is kept.
    bool attempt(std::string_view more);
    // Shuts the connection down and drops the answer; drop alone for one the host shut down.
    void fail();
    void drop();

    int fd_;
    UnreadBudget* budget_;
    const std::atomic<bool>* cutOff_;
    // [start_, tried_): what the socket did not take last time; [tried_, end): gathered since.
    std::string out_;
    size_t start_ = 0;
    size_t tried_ = 0;
    uint64_t counted_ = 0;
    bool failed_ = false;
};

}  // namespace quellon::webhost
