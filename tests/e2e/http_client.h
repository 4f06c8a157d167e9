#pragma once
// A small HTTP/1.1 client for end-to-end tests: one request per call on a
// connection of its own, or several on one kept-alive connection.
#include <map>
#include <string>
#include <utility>

// Where the demo's web host serves the web extension.
inline const std::string app = "/quellon/qlscall.dll";

// Whether a page holds a text.
inline bool has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case; Set-Cookie lines joined by "\n"
    std::string body;
    // The Location of a 303 that answered a post that renewed its session's ID (a login, a logout), which
    // post follows as a browser does; empty when the answer came straight.
    std::string seeOther;
    std::string header(const std::string& name) const;
};

class HttpClient {
public:
    // source: the local address to connect from ("127.0.0.2"); the system's choice when empty.
    explicit HttpClient(int port, std::string source = {}) : port_(port), source_(std::move(source)) {}
    ~HttpClient();
    // Raises std::runtime_error when the server cannot be reached or answers garbage.
    HttpResponse get(const std::string& target, const std::string& cookie = "");
    // A 303 that answers a post that renewed its session's ID is followed with a GET under the cookies it
    // sets, as a browser follows it: the answer is that GET's, carrying the 303's cookies before its own.
    HttpResponse post(const std::string& target, const std::string& body, const std::string& cookie = "");
    // Sends raw bytes and gives the raw answer (until the server closes or the time-out).
    std::string raw(const std::string& bytes, int timeoutMs = 3000);

private:
    HttpResponse send(const std::string& request);
    int connectSocket();
    int port_;
    std::string source_;
    int fd_ = -1;  // the kept-alive connection
};

// Cookies of a response as a Cookie header value ("AppKey=x; SID=y").
std::string cookiesOf(const HttpResponse& r);
// Keeps the cookies as a browser does: those a response sets replace those sent (a login renews the SID).
const HttpResponse& keepCookies(std::string& jar, const HttpResponse& r);
