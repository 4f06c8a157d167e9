/*
 * Moves fixed-size messages between processes over Unix datagram sockets, where each window is one
 * socket file and the file's name is the window's address. A sender opens a socket for one message
 * and closes it again. On the receiving side a thread takes frames off the socket into a queue
 * under mutex_ and then signals wakeFd_; processMessages, on its caller's thread, consumes that
 * signal, takes the whole queue and runs the handler.
 */
#include "platform/ui/window_messages.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/automation/error.h"
#include "platform/rpc/runtime_dir.h"

namespace quellon::ui {
namespace {

constexpr std::string_view suffix = ".win";

// Three fields in a fixed little frame: message, wParam, lParam.
struct Frame {
    uint32_t message;
    // Stands where alignment could leave a gap, so no uninitialised bytes are sent and wParam is
    // at offset 8.
    uint32_t pad;
    int64_t wParam;
    int64_t lParam;
};

std::filesystem::path windowsFolder() { return rpc::runtimeSubdir("windows"); }

// False when the path and its closing zero do not fit: with Linux's 108-byte sun_path, 107
// characters is the longest path accepted.
bool addressOf(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool postTo(const std::filesystem::path& path, const Frame& frame) {
    sockaddr_un addr;
    if (!addressOf(path.string(), addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A live window's thread empties the socket at once; one that stands still gets a moment only.
    timeval limit{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ssize_t n = ::sendto(fd, &frame, sizeof frame, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Saved at once, because close may overwrite errno before it is compared.
    int err = errno;
    ::close(fd);
    // Nobody reads a socket whose program has ended: it only lies in the way.
    if (n < 0 && err == ECONNREFUSED) ::unlink(path.c_str());
    return n == static_cast<ssize_t>(sizeof frame);
}

}  // namespace

MessageWindow::MessageWindow(Handler handler) : handler_(std::move(handler)) {
    static std::atomic<uint32_t> counter{0};
    // Process 4120 names its first two windows 4120-0 and 4120-1; the atomic counter keeps them
    // apart when several threads make windows.
    id_ = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    path_ = (windowsFolder() / (id_ + std::string(suffix))).string();
    sockaddr_un addr;
    if (!addressOf(path_, addr)) throw AutomationError(E_FAIL, "The window path is too long: " + path_);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw AutomationError(E_FAIL, std::string("Cannot make a window: ") + std::strerror(errno));
    ::unlink(path_.c_str());
    // bind refuses a path that exists, so the unlink before it clears a file left by an earlier
    // process with the same ID.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(fd_);
        throw AutomationError(E_FAIL, "Cannot make the window " + path_ + ": " + std::strerror(err));
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    receiver_ = std::thread([this] { receive(); });
}

// The thread is joined before the descriptors it polls are closed; messages still queued are not
// handled any more.
MessageWindow::~MessageWindow() {
    ::unlink(path_.c_str());
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    receiver_.join();
    ::close(fd_);
    ::close(wakeFd_);
    ::close(stopFd_);
}

void MessageWindow::receive() {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    Frame frame;
    while (::poll(p, 2, -1) >= 0 && !(p[1].revents & POLLIN)) {
        bool any = false;
        // The socket does not block, so recv fails once it is empty and control goes back to poll.
        while (::recv(fd_, &frame, sizeof frame, 0) == static_cast<ssize_t>(sizeof frame)) {
            std::lock_guard lock(mutex_);
            if (queue_.size() < maxQueued) queue_.push_back({frame.message, frame.wParam, frame.lParam});
            any = true;
        }
        if (any) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        }
    }
}

size_t MessageWindow::processMessages(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::deque<WindowMessage> ready;
    // The wake is read before the queue is taken, so no message is left without
    // one; a wake whose messages an earlier call took already is waited past.
    while (ready.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{wakeFd_, POLLIN, 0};
        // A deadline already past becomes 0, so a zero timeout still looks once for waiting
        // messages.
        if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count()))) <= 0) return 0;
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
        std::lock_guard lock(mutex_);
        ready.swap(queue_);
    }
    // The lock is released by now, so receive() can go on queueing while the handler runs.
    for (const WindowMessage& m : ready) handler_(m);
    return ready.size();
}

bool postMessage(std::string_view windowId, uint32_t message, int64_t wParam, int64_t lParam) {
    // A slash would let an ID name a path outside the windows folder.
    if (windowId.empty() || windowId.find('/') != std::string_view::npos) return false;
    return postTo(windowsFolder() / (std::string(windowId) + std::string(suffix)), {message, 0, wParam, lParam});
}

size_t broadcastMessage(uint32_t message, int64_t wParam, int64_t lParam) {
    size_t reached = 0;
    std::error_code ec;
    // The sender's own windows lie in the same folder and are counted too; a folder that cannot be
    // opened gives 0.
    for (const auto& entry : std::filesystem::directory_iterator(windowsFolder(), ec))
        if (entry.path().extension() == suffix && postTo(entry.path(), {message, 0, wParam, lParam})) ++reached;
    return reached;
}

}  // namespace quellon::ui
