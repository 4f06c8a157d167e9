#pragma once
// A small HTTP/1.1 client over a plain socket for the tests: it sends raw
// bytes (so malformed requests can be sent) and reads responses with every
// wait bounded.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webhost_test {

using namespace std::chrono_literals;

struct HttpResponse {
    int status = 0;
    std::string statusLine;  // "HTTP/1.1 200 OK"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
    // The value of a "name=value" line of the echo extension's body.
    std::optional<std::string> echo(std::string_view name) const;
};

class Client {
public:
    // receiveBuffer > 0: the socket's receive buffer in bytes (set before
    // connecting), for a client that takes its answer slowly or not at all.
    // from: the client's own address ("127.0.0.2": all of 127/8 is loopback).
    explicit Client(uint16_t port, int receiveBuffer = 0, const char* from = nullptr);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    // One response: the body by Content-Length, or up to the end of the
    // connection when there is none. nullopt on timeout or a closed connection.
    std::optional<HttpResponse> read(bool headRequest = false, std::chrono::milliseconds timeout = 10s);
    // The next n bytes as they came; nullopt when fewer arrive in time.
    std::optional<std::string> readBytes(size_t n, std::chrono::milliseconds timeout = 10s);
    // Reads until the text has arrived (it stays in the buffer for read()).
    bool waitFor(std::string_view text, std::chrono::milliseconds timeout = 10s);
    // Whether the server ends the connection within the time, all data read.
    bool closedByPeer(std::chrono::milliseconds timeout = 10s);
    // Whether the server resets the connection within the time, nothing read
    // (a client that does not read sees no end of a connection but a reset).
    bool resetByPeer(std::chrono::milliseconds timeout = 10s);

private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
    bool eof_ = false;
    std::string buf_;
};

// One request on a fresh connection.
std::optional<HttpResponse> get(uint16_t port, const std::string& target, const std::string& extraHeaders = "");

// Whether this process holds a socket that listens on the port. Whether a
// connection is refused says nothing of this process: with tests running side
// by side, the system hands a port that was just freed to the next one that asks.
bool listensHere(uint16_t port);

}  // namespace webhost_test
