/*
 * Opens Unix stream sockets by path, writes whole buffers to them and asks the kernel who is at
 * the other end. An overlong path throws, while system call failures come back as -1 or false.
 * Descriptors returned by connectUnix and listenUnix belong to the caller.
 */
#include "platform/rpc/unix_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/automation/error.h"

namespace quellon::rpc {
namespace {

sockaddr_un addressOf(const std::filesystem::path& path) {
    checkSocketPath(path);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.native().size());
    return a;
}

}  // namespace

void checkSocketPath(const std::filesystem::path& path) {
    // The >= keeps one byte for the terminating zero: with Linux's 108-byte sun_path, 107 bytes
    // pass and 108 throw.
    if (path.native().size() >= sizeof(sockaddr_un::sun_path))
        throw AutomationError(E_INVALIDARG, "The socket path " + path.string() + " is too long; choose a shorter QUELLON_RUNTIME_DIR");
}

bool sendAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
        // the process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The deadline matters only once the socket is full, so even a late call tries one send. After
// false, part of the bytes may already be out.
bool sendAllUntil(int fd, std::span<const uint8_t> bytes, std::chrono::steady_clock::time_point deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Rounded up, so 0.3 ms left polls for 1 ms instead of counting as expired.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30))) < 0 && errno != EINTR) return false;
    }
    return true;
}

bool sendAllWithDescriptors(int fd, std::span<const uint8_t> bytes, std::span<const int> passed) {
    constexpr size_t most = 4;
    // A stream socket carries descriptors only alongside at least one byte of data.
    if (bytes.empty() || passed.empty() || passed.size() > most) return false;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * most)] = {};
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * passed.size());
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * passed.size());
    std::memcpy(CMSG_DATA(c), passed.data(), sizeof(int) * passed.size());
    ssize_t n;
    do n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    // The descriptors left with the first bytes; a short send is finished with plain data so they
    // aren't passed twice.
    return sendAll(fd, bytes.subspan(static_cast<size_t>(n)));
}

bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // On Linux these are the peer's credentials from when the connection was set up, not its
    // current ones.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

pid_t peerPid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return cred.pid;
}

int connectUnix(const std::filesystem::path& path) {
    sockaddr_un a = addressOf(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close may overwrite errno, which the caller reads for the reason.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int listenUnix(const std::filesystem::path& path) {
    // bind creates the socket file and fails if the path already exists. Connections are refused
    // until listen, so the mode is set before a client can get in.
    sockaddr_un a = addressOf(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The folder is the user's alone already; the socket says so too.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, 128) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace quellon::rpc
