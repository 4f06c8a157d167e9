#pragma once
// A named socket that other processes of the user connect to (an entry of the
// running object table, a multi-use server's class). Beside the socket lies a
// lock file that its owner holds while it lives: the kernel drops the lock
// when the owner dies, so a socket whose lock is free is stale and removed.
#include <filesystem>
#include <functional>
#include <thread>

namespace quellon::rpc {

class Endpoint {
public:
    // Takes over a stale socket; throws AutomationError (MK_S... as E_ACCESSDENIED)
    // when a live process serves the path. onAccept receives each connected
    // socket of the same user; others are turned away.
    Endpoint(std::filesystem::path socketPath, std::function<void(int fd)> onAccept);
    // Stops accepting and removes the socket; accepted connections stay.
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Whether the constructor failed because another process serves the path.
    static bool isServedElsewhere(const std::exception& e);

private:
    void acceptLoop();

    std::filesystem::path path_;
    std::filesystem::path lockPath_;
    std::function<void(int)> onAccept_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::thread acceptor_;
};

// A connected socket to the endpoint at path, checked to be of the same user;
// -1 when nobody serves it (a stale socket is removed on the way).
int connectEndpoint(const std::filesystem::path& socketPath);

}  // namespace quellon::rpc
