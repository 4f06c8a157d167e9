#pragma once
// The web host: an HTTP/1.1 server that runs extension requests on a pool of
// worker threads and serves static files, redirects and its own error pages
// on its I/O threads. Boost stays inside server.cpp.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "outside/webhost/config.h"

namespace quellon::webhost {

// The address to listen on is held by another socket: start() may be called again.
struct AddressInUse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Server {
public:
    explicit Server(Config config);
    // Stops when still running; if a stop found requests that would not end,
    // what they use is left allocated rather than freed under them.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds, loads the extensions and starts the threads; throws
    // std::runtime_error with the reason (AddressInUse before anything else
    // was done). Warnings go to standard error.
    void start();
    uint16_t port() const;
    const std::string& address() const;

    // Graceful stop: no new connections, idle ones closed, running requests
    // finished within the configured stop time, then TerminateExtension.
    // False when some extension call was still running at the end (the
    // extensions then stay loaded and the caller should exit the process).
    bool stop();

    // How many connections the host counts as waiting for a request header
    // (or, their last answer given, for their close): those that may make room
    // for a new client at the connection limit. A
    // connection rejoins them once its answer is written, a moment after its
    // client may have read the answer.
    size_t waitingConnections() const;

    // Its supervisor's question: whether it still serves, answered within bound. The acceptor's
    // thread, which runs no extension call, answers it after taking the locks that every
    // connection and every call takes, so that a slow application never delays the answer.
    bool answers(std::chrono::milliseconds bound);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quellon::webhost
