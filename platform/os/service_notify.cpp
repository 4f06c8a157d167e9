/*
 * Speaks both sides of the service manager's notification protocol over Unix datagram sockets.
 * takeServiceManager reads the manager's variables once into file-wide state that
 * notifyServiceManager and Heartbeat use afterwards; no lock guards that state, so it has to be
 * set first. Heartbeat asks its question on a thread of its own and reports each true answer.
 * NotifySocket receives such messages with the sender's pid from the kernel, and says finds a line
 * in them.
 */
#include "platform/os/service_notify.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "platform/os/clock.h"

namespace quellon::os {
namespace {

using namespace std::chrono_literals;

// What takeServiceManager found; set before any thread starts, read only after.
int sender = -1;
sockaddr_un manager{};
socklen_t managerLength = 0;
std::optional<std::chrono::milliseconds> watchdog;

// The address of a socket path; "@name" is a name in the abstract namespace. False when it does not fit.
bool addressOf(std::string_view path, sockaddr_un& address, socklen_t& length) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused, so that a terminating zero still fits; the zeroed
    // address already holds it.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (path[0] == '@') address.sun_path[0] = '\0';
    // Every counted byte belongs to an abstract name, so its length must be exact and leave out
    // the terminating zero: after the family field, @abc counts 4 bytes and /abc counts 5.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] == '@' ? 0 : 1));
    return true;
}

// The variable's value, taken out of the environment.
std::optional<std::string> take(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string taken = value;
    ::unsetenv(name);
    return taken;
}

}  // namespace

void takeServiceManager() {
    // All three are taken before the first early return, so that none stays in the environment
    // when another is missing or does not fit.
    const std::optional<std::string> socket = take("NOTIFY_SOCKET");
    const std::optional<std::string> usec = take("WATCHDOG_USEC");
    const std::optional<std::string> pid = take("WATCHDOG_PID");
    if (!socket || !addressOf(*socket, manager, managerLength)) return;
    sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sender < 0 || !usec) return;
    // A bound for another process (the manager's main process, where this one is a child of it) is not ours.
    if (pid && std::strtol(pid->c_str(), nullptr, 10) != ::getpid()) return;
    const long long micro = std::strtoll(usec->c_str(), nullptr, 10);
    // Microseconds become whole milliseconds: 30000000 gives 30 s, while 500 would divide to 0 and
    // is raised to 1 ms. Zero, a negative number or text without digits sets no watchdog.
    if (micro > 0) watchdog = std::max(std::chrono::milliseconds(micro / 1000), 1ms);
}

void notifyServiceManager(std::string_view state) {
    if (sender < 0) return;
    // A manager that does not read (stopped itself) loses the message, and the server does not wait for it.
    [[maybe_unused]] ssize_t n = ::sendto(sender, state.data(), state.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                          reinterpret_cast<const sockaddr*>(&manager), managerLength);
}

Heartbeat::Heartbeat(Question question) : question_(std::move(question)) {
    // Without a bound no thread starts, and the destructor has nothing to join. The thread is the
    // last member declared, so the mutex and the condition variable exist before beat uses them.
    if (watchdog) thread_ = std::thread([this, bound = *watchdog] { beat(bound); });
}

Heartbeat::~Heartbeat() {
    {
        // Set under the mutex, so that beat cannot test the flag, miss the wake-up and then sleep
        // out its pause.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Heartbeat::beat(std::chrono::milliseconds bound) {
    // A bound of 2 s asks every 500 ms, one of 30 s every second.
    const std::chrono::milliseconds every = std::min<std::chrono::milliseconds>(1s, bound / 4);
    std::unique_lock lock(mutex_);
    while (!ending_) {
        // The question runs without the lock, so the destructor can set ending_ meanwhile; its
        // join then lasts until the question returns.
        lock.unlock();
        bool answered = false;
        try {
            answered = question_(bound);
        } catch (const std::exception&) {
            // Asking failed: not answered.
        }
        if (answered) notifyServiceManager("WATCHDOG=1");
        lock.lock();
        // The pause starts after the answer, so two beats lie apart by the pause plus the time the
        // next question takes.
        const SteadyClock::time_point next = steadyNow() + every;
        while (!ending_ && steadyNow() < next) waitUntil(lock, wake_, next);
    }
}

NotifySocket::NotifySocket(std::filesystem::path path) : path_(std::move(path)) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (path_.native().empty() || path_.native()[0] == '@' || !addressOf(path_.native(), address, length))
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "no socket path: " + path_.string());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    // Credentials are switched on before the bind, since from then on messages can arrive and each
    // should carry its sender.
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        const int e = errno;
        if (fd_ >= 0) ::close(fd_);
        throw std::system_error(e, std::generic_category(), "cannot make a notification socket");
    }
    ::unlink(path_.c_str());  // left by a manager that died
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int e = errno;
        ::close(fd_);
        throw std::system_error(e, std::generic_category(), "cannot bind " + path_.string());
    }
}

NotifySocket::~NotifySocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
}

std::optional<NotifySocket::Message> NotifySocket::receive(std::chrono::milliseconds wait) {
    if (wait.count() > 0) {
        pollfd ready{fd_, POLLIN, 0};
        const SteadyClock::time_point until = SteadyClock::now() + wait;
        int n;
        // An interrupted poll is repeated with the time that is left. Rounding up keeps a
        // remainder below a millisecond from turning into a poll that does not wait.
        do n = ::poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()).count()));
        while (n < 0 && errno == EINTR && SteadyClock::now() < until);
        if (n != 1) return std::nullopt;
    }
    // A longer datagram is cut to this size, and its rest is lost.
    char text[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec part{text, sizeof text};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n;
    do n = ::recvmsg(fd_, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt;
    Message message;
    message.text.assign(text, static_cast<size_t>(n));
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            message.sender = credentials.pid;
        }
    return message;
}

// Compares whole lines, the last of which needs no newline: READY=1 is found in a message that has
// it on its second line, but not in one that reads READY=10. An empty message holds no line, not
// even an empty one.
bool says(std::string_view message, std::string_view line) {
    while (!message.empty()) {
        const size_t end = std::min(message.find('\n'), message.size());
        if (message.substr(0, end) == line) return true;
        message.remove_prefix(std::min(end + 1, message.size()));
    }
    return false;
}

}  // namespace quellon::os
