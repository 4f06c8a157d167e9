/*
 * Carries HTTP/1.1 requests over plain loopback sockets and splits the answers into status,
 * headers and body. get and post build a request text and hand it to send, which keeps one
 * connection in fd_ between calls and opens it again through connectSocket when it is gone; raw
 * takes a socket of its own and parses nothing. Repeated headers are joined by line breaks, which
 * cookiesOf relies on. fd_ is shared without a lock, so a client belongs to one thread at a time.
 */
#include "tests/e2e/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Appends what one read gives, at most 16384 bytes. False stands alike for a time-out, an error
// and the peer's close, so callers judge by what has arrived so far.
bool readSome(int fd, std::string& into, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[16384];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<size_t>(n));
    return true;
}

}  // namespace

std::string HttpResponse::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

HttpClient::~HttpClient() {
    if (fd_ >= 0) ::close(fd_);
}

int HttpClient::connectSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port of from stays 0, so bind fixes only the address and the system picks the port.
    if (!source_.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, source_.c_str(), &from.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot connect from " + source_);
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to port " + std::to_string(port_));
    }
    return fd;
}

HttpResponse HttpClient::send(const std::string& request) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fd_ < 0) fd_ = connectSocket();
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the test process.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            ::close(fd_);
            fd_ = -1;
            continue;  // the server closed the kept-alive connection: once more on a new one
        }
        std::string data;
        size_t headerEnd;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!readSome(fd_, data, 10000)) break;
        }
        if (headerEnd == std::string::npos) {
            ::close(fd_);
            fd_ = -1;
            // A kept-alive connection may close just as the request goes out: no byte of answer on
            // the first attempt means one more try. Once part of a header has arrived, the request
            // is not repeated.
            if (data.empty() && attempt == 0) continue;
            throw std::runtime_error("no complete answer: " + data);
        }
        HttpResponse r;
        std::string head = data.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        std::string statusLine = head.substr(0, lineEnd);
        // "HTTP/1.1 200 OK" gives 200: atoi starts after the first space and stops at the next.
        r.status = std::atoi(statusLine.c_str() + statusLine.find(' ') + 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = lower(line.substr(0, colon));
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                std::string& slot = r.headers[name];
                slot = slot.empty() ? value : slot + "\n" + value;
            }
            pos = e + 2;
        }
        r.body = data.substr(headerEnd + 4);
        std::string length = r.header("content-length");
        if (!length.empty()) {
            size_t want = std::stoul(length);
            while (r.body.size() < want && readSome(fd_, r.body, 10000)) {
            }
        } else {
            // Without a length only the close, or 2 s of silence, ends the body; the connection is
            // then dropped below, since late bytes would be read as the start of the next answer.
            while (readSome(fd_, r.body, 2000)) {
            }
        }
        if (length.empty() || lower(r.header("connection")) == "close") {
            ::close(fd_);
            fd_ = -1;
        }
        return r;
    }
    throw std::runtime_error("the server closed the connection twice");
}

HttpResponse HttpClient::get(const std::string& target, const std::string& cookie) {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
    return send(req + "\r\n");
}

HttpResponse HttpClient::post(const std::string& target, const std::string& body, const std::string& cookie) {
    std::string req = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    HttpResponse r = send(req);
    const std::string location = r.header("location");
    if (r.status != 303 || location.find("Answer=") == std::string::npos) return r;
    // A copy: the caller's cookie text stays as it was, and the caller takes the new cookies from
    // the merged header below.
    std::string jar = cookie;
    keepCookies(jar, r);
    HttpResponse page = get(location, jar);
    page.seeOther = location;
    const std::string own = page.header("set-cookie"), set = r.header("set-cookie");
    // The 303's lines come first, so that keepCookies, where the later pair of a name wins, ends
    // with the page's own.
    if (!set.empty()) page.headers["set-cookie"] = own.empty() ? set : set + "\n" + own;
    return page;
}

std::string HttpClient::raw(const std::string& bytes, int timeoutMs) {
    int fd = connectSocket();
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string out;
    // The time-out counts anew for each read, so an answer that keeps trickling can take longer in
    // all.
    while (readSome(fd, out, timeoutMs)) {
    }
    ::close(fd);
    return out;
}

// As a browser keeps them: a cookie the answer sets replaces the one of its name, the others stay.
const HttpResponse& keepCookies(std::string& jar, const HttpResponse& r) {
    if (r.header("set-cookie").empty()) return r;
    std::vector<std::pair<std::string, std::string>> kept;
    auto put = [&](const std::string& pairs) {
        for (size_t pos = 0; pos < pairs.size();) {
            size_t end = pairs.find("; ", pos);
            if (end == std::string::npos) end = pairs.size();
            const std::string pair = pairs.substr(pos, end - pos);
            const std::string name = pair.substr(0, pair.find('='));
            auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == name; });
            if (it != kept.end()) it->second = pair;
            else kept.emplace_back(name, pair);
            pos = end + 2;
        }
    };
    // The jar goes first so that the response's pairs overwrite its own: "AppKey=Demo; SID=1" with
    // "SID=2; Path=/" set becomes "AppKey=Demo; SID=2".
    put(jar);
    put(cookiesOf(r));
    jar.clear();
    for (const auto& [name, pair] : kept) jar += (jar.empty() ? "" : "; ") + pair;
    return r;
}

std::string cookiesOf(const HttpResponse& r) {
    std::string jar;
    std::string all = r.header("set-cookie");
    size_t pos = 0;
    while (pos < all.size()) {
        size_t e = all.find('\n', pos);
        if (e == std::string::npos) e = all.size();
        std::string line = all.substr(pos, e - pos);
        // Attributes such as Path follow the first semicolon and are not sent back.
        std::string pair = line.substr(0, line.find(';'));
        if (!jar.empty()) jar += "; ";
        jar += pair;
        pos = e + 1;
    }
    return jar;
}
