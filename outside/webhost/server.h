#pragma once
// The web host: an HTTP/1.1 server that runs extension requests on a pool of
// worker threads and serves static files, redirects and its own error pages
// on its I/O threads. Boost stays inside server.cpp.
#include <cstdint>
#include <memory>
#include <string>

#include "outside/webhost/config.h"

namespace quellon::webhost {

class Server {
public:
    explicit Server(Config config);
    // Stops when still running; if a stop found requests that would not end,
    // what they use is left allocated rather than freed under them.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the extensions, binds and starts the threads; throws
    // std::runtime_error with the reason. Warnings go to standard error.
    void start();
    uint16_t port() const;
    const std::string& address() const;

    // Graceful stop: no new connections, idle ones closed, running requests
    // finished within the configured stop time, then TerminateExtension.
    // False when some extension call was still running at the end (the
    // extensions then stay loaded and the caller should exit the process).
    bool stop();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quellon::webhost
