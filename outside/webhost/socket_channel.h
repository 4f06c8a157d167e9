#pragma once
// An extension call's response written by the worker thread straight to the
// connection's socket: while a request is in its extension the I/O side does
// nothing with the socket, so handing each write over to an I/O thread would
// only cost two thread wake-ups a write. What the extension writes is gathered
// and goes out in large pieces, a whole page usually in one send().
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "outside/webhost/extension_host.h"

namespace quellon::webhost {

class SocketChannel final : public ResponseChannel {
public:
    // Gathered bytes go out once they pass this many.
    static constexpr size_t kFlushBytes = 64 * 1024;

    // fd stays the caller's. writeTimeout bounds the wait for each piece to
    // go out: a client that does not read gets its connection shut down. Once
    // cutOff turns true (the host closed the connection under the call) every
    // further send fails, held back or not.
    SocketChannel(int fd, std::chrono::milliseconds writeTimeout, const std::atomic<bool>* cutOff = nullptr)
        : fd_(fd), timeout_(writeTimeout), cutOff_(cutOff) {}

    bool send(std::string_view bytes) override;
    bool flush() override;
    // Sending failed: the connection is shut down and must not serve again.
    bool failed() const { return failed_; }

private:
    // The gathered bytes, then more, in as few send() calls as the socket takes.
    bool write(std::string_view more);

    int fd_;
    std::chrono::milliseconds timeout_;
    const std::atomic<bool>* cutOff_;
    std::string pending_;
    bool failed_ = false;
};

}  // namespace quellon::webhost
