/*
 * Drives a loopback TCP socket as a buffered HTTP/1.1 client. Incoming bytes all pass through
 * fill(), which appends to buf_; the reading methods loop on it until their condition holds or a
 * deadline fixed at their start passes. What a call does not consume stays in buf_ for the next
 * one, so pipelined responses can be read one by one. fill() returns false both on timeout and at
 * the end of the connection, and eof_ tells the two apart. listensHere() stands apart and works
 * from Linux's /proc.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace webhost_test {

// The first match wins. Sizes are compared first because a string_view need not end in a null and
// a prefix must not match.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
    return std::nullopt;
}

// The key includes the "=" and is compared only at line starts, so "read" does not find "reads=4".
// For the line "n=2", the key takes 2 characters and the value is the 1 left before the line end.
std::optional<std::string> HttpResponse::echo(std::string_view name) const {
    std::string key = std::string(name) + "=";
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        if (end == std::string::npos) end = body.size();
        if (body.compare(pos, key.size(), key) == 0) return body.substr(pos + key.size(), end - pos - key.size());
        pos = end + 1;
    }
    return std::nullopt;
}

namespace {
// Returns a connected descriptor that the caller must close, or -1 with the socket already closed.
// errno is saved before close(), which may change it.
int connectTo(uint16_t port, int* err, int receiveBuffer = 0, const char* from = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Has to precede connect(): the TCP window scale is settled in the handshake from the buffer
    // size.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
        // The port stays 0, so the system picks a free one on the chosen address.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            *err = errno;
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        *err = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

Client::Client(uint16_t port, int receiveBuffer, const char* from) {
    int err = 0;
    fd_ = connectTo(port, &err, receiveBuffer, from);
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of a SIGPIPE that would end the test program.
bool Client::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool Client::fill(std::chrono::steady_clock::time_point deadline) {
    if (eof_ || fd_ < 0) return false;
    // The cast drops fractions, so less than 1 ms left counts as expired and a zero timeout never
    // reads.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) return false;
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    // A reset (-1) counts as an end just like an orderly close (0).
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buf_.append(tmp, size_t(n));
    return true;
}

// On failure the bytes that did arrive stay in buf_.
std::optional<std::string> Client::readBytes(size_t n, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buf_.size() < n)
        if (!fill(deadline)) return std::nullopt;
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
}

// Searches the whole buffer after each read, so a text split across two reads is found.
bool Client::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buf_.find(text) == std::string::npos)
        if (!fill(deadline)) return false;
    return true;
}

std::optional<HttpResponse> Client::read(bool headRequest, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline)) return std::nullopt;
    HttpResponse r;
    std::string head = buf_.substr(0, end);
    buf_.erase(0, end + 4);
    size_t eol = head.find("\r\n");
    r.statusLine = head.substr(0, eol);
    // "HTTP/1.1 200" has 12 characters and its status starts at offset 9; a shorter line cannot
    // hold one.
    if (r.statusLine.size() < 12) return std::nullopt;
    r.status = std::atoi(r.statusLine.c_str() + 9);
    // Without any header line there is no line break in head, and the loop below is skipped.
    size_t pos = eol == std::string::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t v = line.find_first_not_of(' ', colon + 1);
            r.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
        }
        pos = e + 2;
    }
    // A HEAD answer may state a Content-Length with no body following, and waiting for it would
    // time out. After a 1xx the final response is left for the next read().
    if (headRequest || r.status / 100 == 1) return r;
    if (auto cl = r.header("Content-Length")) {
        size_t n = std::strtoull(cl->c_str(), nullptr, 10);
        // The header has already left buf_, so after a timeout here this response cannot be read
        // again.
        while (buf_.size() < n)
            if (!fill(deadline)) return std::nullopt;
        r.body = buf_.substr(0, n);
        buf_.erase(0, n);
    } else {
        while (fill(deadline)) {
        }
        // Without a length only the end of the connection proves the body complete; a timeout does
        // not.
        if (!eof_) return std::nullopt;
        r.body = std::move(buf_);
        buf_.clear();
    }
    return r;
}

// Data read while waiting is kept in buf_, so a response that came before the close can still be
// read.
bool Client::closedByPeer(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    return eof_;
}

bool Client::resetByPeer(std::chrono::milliseconds timeout) {
    pollfd p{fd_, 0, 0};  // POLLHUP and POLLERR come unasked
    return ::poll(&p, 1, int(timeout.count())) == 1 && (p.revents & (POLLHUP | POLLERR));
}

// Each line in extraHeaders must end in CRLF, since only the blank line is added after them.
std::optional<HttpResponse> get(uint16_t port, const std::string& target, const std::string& extraHeaders) {
    Client c(port);
    if (!c.send("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders + "\r\n")) return std::nullopt;
    return c.read();
}

bool listensHere(uint16_t port) {
    // The inodes of every listening socket on the port (the kernel's tables
    // list every process's), then whether one of them is among our descriptors.
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column titles
        while (std::getline(in, line)) {
            std::istringstream cells(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            cells >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const size_t colon = local.rfind(':');
            // State 0A is a listening socket, and the port is the hexadecimal part after the
            // colon: 1F90 is 8080.
            if (state == "0A" && colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
                inodes.insert(inode);
        }
    }
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        // For "socket:[12345]", 14 characters long, this cuts 5 characters from offset 8. A
        // descriptor whose link cannot be read is skipped.
        if (!ec && target.size() > 9 && target.rfind("socket:[", 0) == 0 && inodes.count(target.substr(8, target.size() - 9)))
            return true;
    }
    return false;
}

}  // namespace webhost_test
