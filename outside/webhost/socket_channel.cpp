#include "outside/webhost/socket_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace quellon::webhost {

namespace {
// Most pages fit: one allocation for the whole response instead of a dozen
// as the buffer doubles.
constexpr size_t kFirstReserve = 16 * 1024;
}  // namespace

bool SocketChannel::send(std::string_view bytes) {
    if (cutOff_ && cutOff_->load(std::memory_order_relaxed)) failed_ = true;
    if (failed_) return false;
    if (pending_.size() + bytes.size() < kFlushBytes) {
        if (pending_.empty()) pending_.reserve(kFirstReserve);
        pending_.append(bytes);
        return true;
    }
    return write(bytes);
}

bool SocketChannel::flush() {
    if (failed_) return false;
    return pending_.empty() || write({});
}

bool SocketChannel::write(std::string_view more) {
    using namespace std::chrono;
    iovec pieces[2] = {{pending_.data(), pending_.size()}, {const_cast<char*>(more.data()), more.size()}};
    size_t next = 0;
    const auto deadline = steady_clock::now() + timeout_;
    bool ok = true;
    while (ok) {
        while (next < 2 && pieces[next].iov_len == 0) ++next;
        if (next == 2) break;
        msghdr msg{};
        msg.msg_iov = pieces + next;
        msg.msg_iovlen = 2 - next;
        // The socket's own blocking mode belongs to the I/O side; this write
        // never blocks in send() and waits in poll() with a bound instead.
        ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            for (size_t left = size_t(n); left > 0;) {
                size_t step = std::min(left, pieces[next].iov_len);
                pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + step;
                pieces[next].iov_len -= step;
                left -= step;
                if (pieces[next].iov_len == 0) ++next;
            }
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ok = false;
            break;
        }
        auto wait = ceil<milliseconds>(deadline - steady_clock::now()).count();
        pollfd p{fd_, POLLOUT, 0};
        int ready = wait > 0 ? ::poll(&p, 1, int(std::min<long long>(wait, INT_MAX))) : 0;
        if (ready == 0 || (ready < 0 && errno != EINTR)) ok = false;
    }
    pending_.clear();
    if (!ok) {
        // A client that does not take its answer loses the connection; the
        // extension sees its writes fail from now on.
        ::shutdown(fd_, SHUT_RDWR);
        failed_ = true;
    }
    return ok;
}

}  // namespace quellon::webhost
