#include "outside/webhost/socket_channel.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace quellon::webhost {

namespace {
// Most pages fit: one allocation for the whole response instead of a dozen
// as the buffer doubles.
constexpr size_t kFirstReserve = 16 * 1024;
}  // namespace

SocketChannel::~SocketChannel() {
    if (budget_ && counted_) budget_->give(counted_);
}

bool SocketChannel::send(std::string_view bytes) {
    if (cutOff_ && cutOff_->load(std::memory_order_relaxed) && !failed_) drop();  // shut down by the host
    if (failed_) return false;
    if (out_.size() - tried_ + bytes.size() < kFlushBytes) {
        if (out_.capacity() == 0) out_.reserve(kFirstReserve);
        out_.append(bytes);
        return true;
    }
    return attempt(bytes);
}

bool SocketChannel::flush() {
    if (failed_) return false;
    return out_.size() == start_ || attempt({});
}

bool SocketChannel::attempt(std::string_view more) {
    iovec pieces[2] = {{out_.data() + start_, out_.size() - start_}, {const_cast<char*>(more.data()), more.size()}};
    size_t next = 0;
    for (;;) {
        while (next < 2 && pieces[next].iov_len == 0) ++next;
        if (next == 2) break;
        msghdr msg{};
        msg.msg_iov = pieces + next;
        msg.msg_iovlen = 2 - next;
        // The socket's own blocking mode belongs to the I/O side; this write never blocks.
        ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            fail();
            return false;
        }
        for (size_t left = size_t(n); left > 0;) {
            size_t step = std::min(left, pieces[next].iov_len);
            pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + step;
            pieces[next].iov_len -= step;
            left -= step;
            if (pieces[next].iov_len == 0) ++next;
        }
    }
    if (next == 2) {
        out_.clear();
        start_ = 0;
    } else {
        start_ = out_.size() - pieces[0].iov_len;
        out_.append(static_cast<const char*>(pieces[1].iov_base), pieces[1].iov_len);
        // What went out is dropped once it is the larger part, so that moving
        // the rest down costs no more than the sends it follows.
        if (start_ >= kFlushBytes && start_ * 2 >= out_.size()) {
            out_.erase(0, start_);
            start_ = 0;
        }
    }
    tried_ = out_.size();
    const uint64_t held = out_.size() - start_;
    if (held > counted_) {
        if (budget_ && !budget_->take(held - counted_)) {
            fail();
            return false;
        }
    } else if (held < counted_ && budget_) {
        budget_->give(counted_ - held);
    }
    counted_ = held;
    return true;
}

void SocketChannel::fail() {
    // The answer cannot go out whole: the client loses the connection, and
    // the extension sees its writes fail from now on.
    ::shutdown(fd_, SHUT_RDWR);
    drop();
}

void SocketChannel::drop() {
    failed_ = true;
    std::string().swap(out_);
    start_ = tried_ = 0;
    if (budget_ && counted_) budget_->give(counted_);
    counted_ = 0;
}

Backlog SocketChannel::takeBacklog() {
    Backlog b;
    if (failed_ || (tried_ != out_.size() && !attempt({})) || out_.size() == start_) return b;
    b.bytes = std::move(out_);
    b.start = start_;
    out_.clear();
    start_ = tried_ = 0;
    counted_ = 0;
    return b;
}

}  // namespace quellon::webhost
