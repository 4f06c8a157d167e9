#include "platform/rpc/endpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/automation/error.h"
#include "platform/rpc/unix_socket.h"

namespace quellon::rpc {
namespace {

constexpr HRESULT servedElsewhere = E_ACCESSDENIED;

std::filesystem::path lockPathOf(const std::filesystem::path& socketPath) {
    std::filesystem::path p = socketPath;
    p += ".lock";
    return p;
}

// Opens and locks the lock file, making sure the locked file is still the one
// at the path (a previous owner may have removed it meanwhile). -1 when
// another process holds it; errno is then EWOULDBLOCK.
int lockPath(const std::filesystem::path& path, bool create) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        struct stat held{}, now{};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
            held.st_dev == now.st_dev)
            return fd;
        ::close(fd);
        if (!create) {
            errno = ENOENT;
            return -1;
        }
    }
}

}  // namespace

Endpoint::Endpoint(std::filesystem::path socketPath, std::function<void(int fd)> onAccept)
    : path_(std::move(socketPath)), lockPath_(lockPathOf(path_)), onAccept_(std::move(onAccept)) {
    checkSocketPath(path_);
    // A lock held by someone nobody can connect to is a lookup removing a
    // stale entry, or an owner just starting or ending: that passes quickly.
    for (int attempt = 0;; ++attempt) {
        lockFd_ = lockPath(lockPath_, true);
        if (lockFd_ >= 0) break;
        if (errno != EWOULDBLOCK)
            throw AutomationError(E_FAIL, "Cannot lock " + lockPath_.string() + ": " + std::strerror(errno));
        int probe = connectUnix(path_);
        if (probe >= 0 || attempt == 50) {
            if (probe >= 0) ::close(probe);
            throw AutomationError(servedElsewhere, "Another process already serves " + path_.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::unlink(path_.c_str());  // left by an owner that died
    listenFd_ = listenUnix(path_);
    if (listenFd_ < 0) {
        int e = errno;
        ::unlink(lockPath_.c_str());
        ::close(lockFd_);
        throw AutomationError(E_FAIL, "Cannot listen on " + path_.string() + ": " + std::strerror(e));
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

Endpoint::~Endpoint() {
    // Shutting a listening socket down ends the accept() that waits on it.
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    ::unlink(path_.c_str());
    ::unlink(lockPath_.c_str());  // still locked, so nobody takes it over half-way
    ::close(listenFd_);
    ::close(lockFd_);
}

bool Endpoint::isServedElsewhere(const std::exception& e) {
    auto* a = dynamic_cast<const AutomationError*>(&e);
    return a && a->code() == servedElsewhere;
}

void Endpoint::acceptLoop() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        if (!peerIsSameUser(fd)) {
            std::fprintf(stderr, "quellon rpc: refused a connection to %s from another user\n", path_.c_str());
            ::close(fd);
            continue;
        }
        onAccept_(fd);
    }
}

int connectEndpoint(const std::filesystem::path& socketPath) {
    int fd = connectUnix(socketPath);
    if (fd >= 0) {
        if (peerIsSameUser(fd)) return fd;
        ::close(fd);
        throw AutomationError(E_ACCESSDENIED, "The process serving " + socketPath.string() + " runs as another user");
    }
    if (errno != ECONNREFUSED && errno != ENOENT) return -1;
    // Nobody listens: if nobody holds the lock either, the owner is dead.
    std::filesystem::path lock = lockPathOf(socketPath);
    int lfd = lockPath(lock, false);
    if (lfd >= 0) {
        ::unlink(socketPath.c_str());
        ::unlink(lock.c_str());
        ::close(lfd);
    }
    return -1;
}

}  // namespace quellon::rpc
