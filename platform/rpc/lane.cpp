#include "platform/rpc/lane.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <cerrno>
#include <cstring>

#include "platform/rpc/unix_socket.h"

namespace quellon::rpc {
namespace {

constexpr size_t chunk = 64 * 1024;
// Descriptors one read may bring; a peer opens lanes one at a time, but
// several openings may be read at once.
constexpr size_t maxDescriptors = 64;

}  // namespace

// Sends what lanes deferred once nothing else carried it within a few
// milliseconds. It sleeps while no lane holds deferred frames, and is woken
// at most once per round however many lanes defer meanwhile.
class DeferredFlusher {
public:
    static DeferredFlusher& instance() {
        static DeferredFlusher* f = new DeferredFlusher;  // its thread may outlive static destruction
        return *f;
    }
    void queue(const std::shared_ptr<Lane>& lane) {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            wake = lanes_.empty();
            lanes_.push_back(lane);
            if (!started_) {
                started_ = true;
                std::thread([this] { loop(); }).detach();
            }
        }
        if (wake) cv_.notify_one();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return !lanes_.empty(); });
            lock.unlock();
            std::this_thread::sleep_for(delay);
            lock.lock();
            std::vector<std::weak_ptr<Lane>> due;
            due.swap(lanes_);
            lock.unlock();
            for (auto& w : due)
                if (auto lane = w.lock()) {
                    lane->flushQueued_ = false;
                    lane->flushDeferred();
                }
            lock.lock();
        }
    }
    static constexpr auto delay = std::chrono::milliseconds(5);
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::weak_ptr<Lane>> lanes_;
    bool started_ = false;
};

Lane::~Lane() {
    if (hasDeferred() && !broken) {
        // Best effort: a peer that does not take them at once drops the
        // objects with the connection anyway.
        [[maybe_unused]] ssize_t n = ::send(writeFd_, deferred_.data(), deferred_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(readFd_);
    if (writeFd_ != readFd_) ::close(writeFd_);
    for (int fd : descriptors_) ::close(fd);
}

bool Lane::send(std::span<const uint8_t> frames, std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::lock_guard lock(writeMutex_);
    return sendLocked(frames, deadline);
}

bool Lane::sendLocked(std::span<const uint8_t> frames, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deferred_.empty()) {
        // One write for both while the frames are small; a big one goes on its own.
        std::vector<uint8_t> waiting;
        waiting.swap(deferred_);
        hasDeferred_ = false;
        if (frames.size() <= chunk) {
            waiting.insert(waiting.end(), frames.begin(), frames.end());
            frames = {};
        }
        if (!sendLocked(waiting, deadline)) return false;
        if (frames.empty()) return true;
    }
    if (!deadline) return sendAll(writeFd_, frames);
    if (sendAllUntil(writeFd_, frames, *deadline)) return true;
    broken = true;  // part of a frame may have gone
    return false;
}

void Lane::defer(std::span<const uint8_t> frames, const std::shared_ptr<Lane>& self) {
    {
        std::lock_guard lock(writeMutex_);
        deferred_.insert(deferred_.end(), frames.begin(), frames.end());
        hasDeferred_ = true;
    }
    if (!flushQueued_.exchange(true)) DeferredFlusher::instance().queue(self);
}

void Lane::flushDeferred() {
    std::lock_guard lock(writeMutex_);
    // A broken lane may end in part of a frame: what follows would garble it.
    if (!deferred_.empty() && !broken) sendLocked({}, std::nullopt);
}

bool Lane::sendWithDescriptors(std::span<const uint8_t> frames, std::span<const int> fds) {
    std::lock_guard lock(writeMutex_);
    return sendAllWithDescriptors(writeFd_, frames, fds);
}

void Lane::shut() {
    ::shutdown(readFd_, SHUT_RDWR);
    if (writeFd_ != readFd_) ::shutdown(writeFd_, SHUT_RDWR);
}

Lane::Fill Lane::fill(bool block) {
    // Room for the whole frame that has begun; back to the usual size after a big one.
    size_t have = end_ - begin_;
    size_t need = have >= 4 ? 4 + size_t{decodeFrameLength(buffer_.data() + begin_)} : chunk;
    if (begin_ > 0 && (buffer_.size() - begin_ < need || buffer_.size() - end_ < chunk / 4)) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, have);
        begin_ = 0;
        end_ = have;
    }
    if (buffer_.size() < std::max(need, chunk)) {
        buffer_.resize(std::max(need, chunk));
    } else if (buffer_.size() > 2 * chunk && need <= chunk && end_ - begin_ <= chunk) {
        std::vector<uint8_t> small(chunk);
        std::memcpy(small.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        buffer_.swap(small);
    }

    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * maxDescriptors)];
    for (;;) {
        iovec iov{buffer_.data() + end_, buffer_.size() - end_};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(readFd_, &msg, MSG_CMSG_CLOEXEC | (block ? 0 : MSG_DONTWAIT));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::Empty;
        if (n > 0 || msg.msg_controllen > 0) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
                size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < count; ++i) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                    descriptors_.push_back(fd);
                }
            }
            if (msg.msg_flags & MSG_CTRUNC) throw DecodeError("more descriptors at once than a lane takes");
        }
        if (n > 0) {
            end_ += static_cast<size_t>(n);
            return Fill::Data;
        }
        if (n < 0 && errno != ECONNRESET && errno != EPIPE) return Fill::Closed;
        // A caller that gave up in the middle of a call leaves its call lane
        // so; only a broken control lane breaks the protocol.
        if (end_ > begin_ && kind_ == Kind::Control) throw DecodeError("the peer ended in the middle of a message");
        return Fill::Closed;
    }
}

std::optional<Message> Lane::next() {
    size_t have = end_ - begin_;
    if (have < 4) return std::nullopt;
    uint32_t len = decodeFrameLength(buffer_.data() + begin_);
    if (have - 4 < len) return std::nullopt;
    Message m = decodeMessage(std::span<const uint8_t>(buffer_.data() + begin_ + 4, len));
    begin_ += 4 + len;
    return m;
}

int Lane::takeDescriptor() {
    if (descriptors_.empty()) return -1;
    int fd = descriptors_.front();
    descriptors_.pop_front();
    return fd;
}

}  // namespace quellon::rpc
