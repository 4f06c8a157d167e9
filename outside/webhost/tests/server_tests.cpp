#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "http_client.h"
#include "outside/webhost/extension_host.h"
#include "outside/webhost/server.h"
#include "platform/os/service_notify.h"

using namespace quellon::webhost;
using namespace webhost_test;
namespace fs = std::filesystem;

namespace {

// How many times longer the host's work takes in this build than in a plain
// one (ThreadSanitizer's check of every byte that is copied costs the most).
// A test that tells "at once" from "after a timeout" lengthens both by it, so
// that they stay as far apart as in a plain build.
#if defined(__SANITIZE_THREAD__)
constexpr int slowdown = 5;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int slowdown = 2;
#else
constexpr int slowdown = 1;
#endif

// The test's own handle on the echo extension: the host opens the same
// library, so these reach the instance that serves the requests.
struct EchoControl {
    void* handle = dlopen(ECHO_EXTENSION, RTLD_NOW);
    template <class F>
    F fn(const char* name) {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void release() { fn<void (*)()>("echo_release")(); }
    void reset() { fn<void (*)()>("echo_reset")(); }
    int waitBlocked(int n) { return fn<int (*)(int, int)>("echo_wait_blocked")(n, 10000); }
    int terminations() { return fn<int (*)()>("echo_terminations")(); }
    int failedWrites() { return fn<int (*)()>("echo_failed_writes")(); }
    int waitFailedWrites(int n) { return fn<int (*)(int, int)>("echo_wait_failed_writes")(n, 60000); }
    int waitKept(int n) { return fn<int (*)(int, int)>("echo_wait_kept")(n, 10000); }
    int resumeKept() { return fn<int (*)()>("echo_resume_kept")(); }
    int gone() { return fn<int (*)()>("echo_gone")(); }
    int keptConnected(int i) { return fn<int (*)(int)>("echo_kept_connected")(i); }
    // Whether the host comes to say that the client of the i-th kept request is gone.
    bool goneFromKept(int i) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (keptConnected(i) != 0)
            if (std::chrono::steady_clock::now() > until) return false;
            else std::this_thread::sleep_for(1ms);
        return true;
    }
};

void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

class WebhostServer : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/webhost-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        site = dir / "site";
        writeFile(site / "index.html", "<html>home</html>");
        writeFile(site / "style.CSS", "body{}");
        writeFile(site / "logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
        writeFile(site / "data.qlx", "custom");
        writeFile(site / "noext", "plain bytes");
        writeFile(site / "sub" / "page.htm", "<p>sub</p>");
        writeFile(dir / "secret.txt", "TOP SECRET");
        fs::create_symlink(dir / "secret.txt", site / "escape");
        fs::create_symlink(dir, site / "up");
        fs::create_symlink(site / "index.html", site / "alias.html");
        ASSERT_NE(echo.handle, nullptr) << dlerror();
        echo.reset();
    }
    void TearDown() override {
        if (server) server->stop();
        server.reset();
        echo.release();
        fs::remove_all(dir);
    }

    Config config() {
        Config c;
        c.port = 0;
        c.limits.headerBytes = 2048;
        c.limits.bodyBytes = 1 << 20;
        c.limits.preloadBytes = 1000;
        c.limits.idleTimeout = std::chrono::seconds(10);
        c.limits.stopTimeout = std::chrono::seconds(10);
        c.extensions.push_back({"/quellon/qlscall.dll", ECHO_EXTENSION});
        c.virtualDirectories.push_back({"/quellon/files", site});
        c.redirects.push_back({"/", "/quellon/qlscall.dll?AppKey=Demo"});
        c.contentTypes[".qlx"] = "application/x-quellon";
        return c;
    }
    uint16_t start(Config c) {
        server = std::make_unique<Server>(std::move(c));
        server->start();
        return server->port();
    }
    // Whether the host comes to count n connections as waiting for a request.
    bool waitingConnections(size_t n, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (server->waitingConnections() != n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    fs::path dir, site;
    EchoControl echo;
    std::unique_ptr<Server> server;
};

// The web host program on a configuration file, its standard error in a file.
struct Program {
    pid_t pid = -1;
    uint16_t port = 0;  // 0 when it did not tell one

    // inChild runs in the child before the program starts; started gets its process id at once,
    // before the program says its port.
    Program(const fs::path& config, const fs::path& errors, const std::function<void()>& inChild,
            const std::function<void(pid_t)>& started = {}) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) dup2(err, 2);
            inChild();
            execl(WEBHOST_PROGRAM, WEBHOST_PROGRAM, "--config", config.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(out[1]);
        if (started) started(pid);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char ch;
        while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0 && read(out[0], &ch, 1) == 1) line += ch;
        close(out[0]);
        auto colon = line.rfind(':');
        if (colon != std::string::npos) port = uint16_t(std::stoi(line.substr(colon + 1)));
    }
    ~Program() {
        if (pid > 0) stop();
    }

    // SIGTERM, then the exit code; -1 when it did not exit within 20 s or not normally.
    int stop() {
        if (pid <= 0) return -1;
        kill(pid, SIGTERM);
        return exitCode();
    }

    // The exit code once it ends by itself; -1 when it did not within 20 s (it is then killed) or not normally.
    int exitCode() {
        if (pid <= 0) return -1;
        int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        pollfd w{pidfd, POLLIN, 0};
        bool exited = pidfd >= 0 && poll(&w, 1, 20000) == 1;
        if (pidfd >= 0) close(pidfd);
        if (!exited) kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

const std::string kGetIndex = "GET /quellon/files/index.html HTTP/1.1\r\nHost: h\r\n\r\n";

// One static request answered on the connection, which then waits for its next.
bool served(Client& c) {
    if (!c.send(kGetIndex)) return false;
    auto r = c.read();
    return r && r->status == 200;
}

// A newcomer for whom there is no room: 503, try again in a moment, and the connection ends.
void expectRefused(Client& c) {
    ASSERT_TRUE(c.send(kGetIndex));
    auto r = c.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->header("Retry-After"), "5");
    EXPECT_TRUE(c.closedByPeer());
}

struct Concatenation final : ResponseChannel {
    std::string bytes;
    bool send(std::string_view b) override {
        bytes += b;
        return true;
    }
};

std::string post(const std::string& target, const std::string& body, const std::string& extra = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST_F(WebhostServer, ExtensionSeesTheRequestAndItsServerVariables) {
    Config c = config();
    c.allowDebugPage = true;
    c.limits.callTimeout = std::chrono::milliseconds(1500);
    c.limits.maxFieldBytes = 3000;
    c.limits.workerThreads = 4;
    uint16_t port = start(c);
    std::string vars =
        "REQUEST_METHOD,QUERY_STRING,URL,PATH_INFO,HTTP_COOKIE,HTTP_HOST,HTTP_USER_AGENT,HTTP_TITLE,SERVER_PORT,"
        "REMOTE_ADDR,SERVER_PROTOCOL,QUELLON_ALLOW_DEBUG,HTTP_REFERER,CONTENT_LENGTH,QUELLON_CALL_TIMEOUT_MS,"
        "QUELLON_MAX_FIELD_BYTES,QUELLON_CALLS_PER_APPLICATION";
    auto r = get(port, "/quellon/qlscall.dll/more/info?AppKey=Demo&vars=" + vars,
                 "Cookie: SID=7\r\nCookie: Debug=1\r\nUser-Agent: tester/1\r\nTitle: T\r\n"
                 "QUELLON_CALL_TIMEOUT_MS: 1\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->header("X-Echo"), "1");
    EXPECT_EQ(r->echo("method"), "GET");
    EXPECT_EQ(r->echo("path_info"), "/more/info");
    EXPECT_EQ(r->echo("size_ok"), "1");
    EXPECT_EQ(r->echo("REQUEST_METHOD"), "GET");
    EXPECT_EQ(r->echo("QUERY_STRING"), "AppKey=Demo&vars=" + vars);
    EXPECT_EQ(r->echo("URL"), "/quellon/qlscall.dll/more/info");
    EXPECT_EQ(r->echo("PATH_INFO"), "/more/info");
    EXPECT_EQ(r->echo("HTTP_COOKIE"), "SID=7; Debug=1");
    EXPECT_EQ(r->echo("HTTP_HOST"), "localhost");
    EXPECT_EQ(r->echo("HTTP_USER_AGENT"), "tester/1");
    EXPECT_EQ(r->echo("HTTP_TITLE"), "T");
    EXPECT_EQ(r->echo("SERVER_PORT"), std::to_string(port));
    EXPECT_EQ(r->echo("REMOTE_ADDR"), "127.0.0.1");
    EXPECT_EQ(r->echo("SERVER_PROTOCOL"), "HTTP/1.1");
    EXPECT_EQ(r->echo("QUELLON_ALLOW_DEBUG"), "1");
    EXPECT_EQ(r->echo("CONTENT_LENGTH"), "0");
    EXPECT_EQ(r->echo("QUELLON_CALL_TIMEOUT_MS"), "1500");
    EXPECT_EQ(r->echo("QUELLON_MAX_FIELD_BYTES"), "3000");
    EXPECT_EQ(r->echo("QUELLON_CALLS_PER_APPLICATION"), "3") << "three quarters of the workers";
    EXPECT_NE(r->body.find("\nHTTP_REFERER:missing\n"), std::string::npos) << r->body;
}

// Behind a trusted balancer each request names its own client; from anyone
// else the field is only a field.
TEST_F(WebhostServer, TheClientAddressComesFromTheForwardedFieldOnlyOnATrustedProxysConnection) {
    const std::string ask = "GET /quellon/qlscall.dll?vars=REMOTE_ADDR,REMOTE_HOST,HTTP_X_FORWARDED_FOR HTTP/1.1\r\nHost: h\r\n";
    Config behind = config();
    behind.trustedProxies = {"127.0.0.1"};
    uint16_t port = start(behind);
    Client balancer(port);
    for (const char* client : {"192.0.2.7", "198.51.100.4"}) {
        ASSERT_TRUE(balancer.send(ask + "X-Forwarded-For: " + client + "\r\n\r\n"));
        auto r = balancer.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->echo("REMOTE_ADDR"), client);
        EXPECT_EQ(r->echo("REMOTE_HOST"), client);
    }
    ASSERT_TRUE(balancer.send(ask + "\r\n"));
    auto own = balancer.read();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->echo("REMOTE_ADDR"), "127.0.0.1") << "the balancer's own request";
    server->stop();

    port = start(config());
    auto forged = get(port, "/quellon/qlscall.dll?vars=REMOTE_ADDR,HTTP_X_FORWARDED_FOR,HTTP_HOST,SERVER_NAME",
                      "X-Forwarded-For: 192.0.2.7\r\nX-Forwarded-Host: shop.example\r\n");
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->echo("REMOTE_ADDR"), "127.0.0.1");
    EXPECT_EQ(forged->echo("HTTP_X_FORWARDED_FOR"), "192.0.2.7") << "handed on as a field";
    EXPECT_EQ(forged->echo("HTTP_HOST"), "localhost");
    EXPECT_EQ(forged->echo("SERVER_NAME"), "localhost");
}

// A balancer that sends a Host of its own names the client's in X-Forwarded-Host (or Forwarded).
TEST_F(WebhostServer, TheHostATrustedProxyForwardsIsTheHostTheExtensionSees) {
    Config behind = config();
    behind.trustedProxies = {"127.0.0.1"};
    uint16_t port = start(behind);
    struct Case {
        const char *fields, *host, *serverName;
    } cases[] = {
        {"X-Forwarded-Host: shop.example:8443\r\n", "shop.example:8443", "shop.example"},
        {"Forwarded: for=192.0.2.7;host=\"shop.example\";proto=https\r\n", "shop.example", "shop.example"},
        {"X-Forwarded-Host: bad host\r\n", "backend", "backend"},  // no host: the proxy's own stays
        {"", "backend", "backend"},
    };
    Client balancer(port);
    for (const Case& c : cases) {
        ASSERT_TRUE(balancer.send(std::string("GET /quellon/qlscall.dll?vars=HTTP_HOST,SERVER_NAME HTTP/1.1\r\nHost: backend\r\n") +
                                  c.fields + "\r\n"));
        auto r = balancer.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->echo("HTTP_HOST"), c.host) << c.fields;
        EXPECT_EQ(r->echo("SERVER_NAME"), c.serverName) << c.fields;
    }
}

TEST_F(WebhostServer, LargeBodiesArriveWholeThroughSeveralReads) {
    uint16_t port = start(config());
    std::string body;
    for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i * 7919) + "&";
    std::string chunked;
    for (size_t pos = 0; pos < body.size(); pos += 70000) {
        std::string piece = body.substr(pos, 70000);
        char len[16];
        snprintf(len, sizeof len, "%zx", piece.size());
        chunked += std::string(len) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const std::string requests[] = {
        post("/quellon/qlscall.dll?vars=CONTENT_LENGTH,CONTENT_TYPE", body),
        "POST /quellon/qlscall.dll?vars=CONTENT_LENGTH,CONTENT_TYPE HTTP/1.1\r\nHost: h\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
    };
    for (const auto& req : requests) {
        Client c(port);
        ASSERT_TRUE(c.send(req));
        auto r = c.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->echo("total"), std::to_string(body.size()));
        EXPECT_EQ(r->echo("available"), "1000");
        EXPECT_EQ(r->echo("read"), std::to_string(body.size()));
        EXPECT_GE(std::stoi(r->echo("reads").value_or("0")), 4);
        EXPECT_EQ(r->echo("CONTENT_LENGTH"), std::to_string(body.size()));
        EXPECT_EQ(r->echo("content_type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r->body.substr(r->body.find("body=") + 5), body);
    }
}

TEST_F(WebhostServer, ExpectContinueGetsTheBodyAfterward) {
    uint16_t port = start(config());
    Client c(port);
    ASSERT_TRUE(c.send("POST /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    auto interim = c.read();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    ASSERT_TRUE(c.send("hello"));
    auto r = c.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->echo("body"), "hello");
}

TEST_F(WebhostServer, OneConnectionServesRequestsUntilAResponseCannotBeFramed) {
    uint16_t port = start(config());
    Client c(port);
    ASSERT_TRUE(c.send(post("/quellon/qlscall.dll?n=1", "a=1")));
    auto first = c.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->echo("body"), "a=1");
    EXPECT_FALSE(first->header("Connection"));
    // Two requests in one go: pipelined, both answered in order.
    ASSERT_TRUE(c.send("GET /quellon/files/index.html HTTP/1.1\r\nHost: h\r\n\r\n"
                       "GET /quellon/qlscall.dll?n=2 HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto second = c.read();
    auto third = c.read();
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->body, "<html>home</html>");
    EXPECT_EQ(third->echo("query"), "n=2");
    // A response that ends short of its Content-Length ends the connection.
    ASSERT_TRUE(c.send("GET /quellon/qlscall.dll?mode=short HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_TRUE(c.waitFor("body="));
    EXPECT_TRUE(c.closedByPeer());

    // A body without a header block: a default header, then the end of the connection.
    Client d(port);
    ASSERT_TRUE(d.send("GET /quellon/qlscall.dll?mode=noheader HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto bare = d.read();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 200);
    EXPECT_EQ(bare->header("Content-Type"), "text/html");
    EXPECT_EQ(bare->echo("query"), "mode=noheader");
}

TEST_F(WebhostServer, StatusLineComesFromTheHeaderBlock) {
    uint16_t port = start(config());
    auto r = get(port, "/quellon/qlscall.dll?code=299");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusLine, "HTTP/1.1 299 ");
    r = get(port, "/quellon/qlscall.dll?code=404");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusLine, "HTTP/1.1 404 ");
    r = get(port, "/quellon/qlscall.dll?mode=error");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
}

TEST_F(WebhostServer, StaticFilesCarryTheirContentTypes) {
    uint16_t port = start(config());
    struct Case {
        const char* path;
        const char* type;
        const char* body;
    } cases[] = {
        {"/quellon/files/index.html", "text/html", "<html>home</html>"},
        {"/QUELLON/Files/sub/page.htm", "text/html", "<p>sub</p>"},
        {"/quellon/files/style.CSS", "text/css", "body{}"},
        {"/quellon/files/data.qlx", "application/x-quellon", "custom"},
        {"/quellon/files/noext", "application/octet-stream", "plain bytes"},
        {"/quellon/files/alias.html", "text/html", "<html>home</html>"},
        {"/quellon/files/sub/%70age.htm", "text/html", "<p>sub</p>"},
    };
    Client c(port);
    for (const auto& k : cases) {
        ASSERT_TRUE(c.send(std::string("GET ") + k.path + " HTTP/1.1\r\nHost: h\r\n\r\n"));
        auto r = c.read();
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, 200) << k.path;
        EXPECT_EQ(r->header("Content-Type"), k.type) << k.path;
        EXPECT_EQ(r->body, k.body) << k.path;
    }
    ASSERT_TRUE(c.send("HEAD /quellon/files/logo.png HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto head = c.read(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("Content-Type"), "image/png");
    EXPECT_EQ(head->header("Content-Length"), "8");
    ASSERT_TRUE(c.send(post("/quellon/files/index.html", "x=1")));
    auto posted = c.read();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
    EXPECT_EQ(posted->header("Allow"), "GET, HEAD");
}

TEST_F(WebhostServer, PathsNeverLeadOutOfTheFolder) {
    uint16_t port = start(config());
    const char* attempts[] = {
        "/quellon/files/../secret.txt",
        "/quellon/files/%2e%2e/secret.txt",
        "/quellon/files/%2E%2E%2Fsecret.txt",
        "/quellon/files/sub/../../secret.txt",
        "/quellon/files/..%5csecret.txt",
        "/quellon/files/escape",
        "/quellon/files/up/secret.txt",
        "/quellon/files/%00/secret.txt",
        "/quellon/files/../../../../etc/passwd",
        "/quellon/files/sub",
        "/quellon/files",
        "/quellon/qlscall.dll/../files/../../secret.txt",
        "/secret.txt",
    };
    for (const char* a : attempts) {
        auto r = get(port, a);
        ASSERT_TRUE(r) << a;
        EXPECT_TRUE(r->status == 400 || r->status == 403 || r->status == 404) << a << " -> " << r->status;
        EXPECT_EQ(r->body.find("TOP SECRET"), std::string::npos) << a;
    }
    // What an error page shows of the path is escaped.
    auto r = get(port, "/quellon/files/%3Cscript%3E");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body.find("<script>"), std::string::npos);
}

TEST_F(WebhostServer, OversizedAndMalformedRequestsGetTheirStatusAndTheConnectionEnds) {
    uint16_t port = start(config());
    struct Case {
        std::string raw;
        int status;
    } cases[] = {
        {"GET /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(4000, 'a') + "\r\n\r\n", 431},
        {"POST /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\nContent-Length: 2000000\r\n\r\n", 413},
        {"POST /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n" +
             std::string(0x100001, 'z') + "\r\n0\r\n\r\n",
         413},
        {"HELLO\r\n\r\n", 400},
        {"GET /quellon/qlscall.dll HTTP/1.1 extra\r\nHost: h\r\n\r\n", 400},
        {"GET /quellon/qlscall.dll HTTP/1.1\r\n\r\n", 400},
        {"GET quellon HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET / HTTP/3.0\r\nHost: h\r\n\r\n", 400},
        {"PUT / HTTP/1.1\r\nHost: h\r\n\r\n", 501},
        {"POST /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\n chunked\r\n\r\n0\r\n\r\n", 400},
        {std::string("GET /\x01\x02 HTTP/1.1\r\nHost: h\r\n\r\n"), 400},
    };
    for (const auto& k : cases) {
        Client c(port);
        c.send(k.raw);  // the server may answer and close before all of it is sent
        auto r = c.read();
        ASSERT_TRUE(r) << k.raw.substr(0, 60);
        EXPECT_EQ(r->status, k.status) << k.raw.substr(0, 60);
        EXPECT_EQ(r->header("Connection"), "close") << k.raw.substr(0, 60);
        EXPECT_TRUE(c.closedByPeer()) << k.raw.substr(0, 60);
    }
}

TEST_F(WebhostServer, AtTheLimitTheConnectionWaitingLongestForARequestMakesRoom) {
    Config c = config();
    c.limits.maxConnections = 3;
    uint16_t port = start(c);
    // In the order they begin to wait: slow from its accept, idle from its
    // answer; busy is in its extension call and never waits.
    Client slow(port);
    ASSERT_TRUE(slow.send("GET /quellon/files/index.html HTTP/1.1\r\nHo"));
    Client idle(port);
    ASSERT_TRUE(served(idle));
    // The host counts idle as waiting once its answer is written, which may be
    // a moment after the client read it; a newcomer before that finds only
    // slow, or first, waiting.
    ASSERT_TRUE(waitingConnections(2)) << "slow and idle wait for a request";
    Client busy(port);
    ASSERT_TRUE(busy.send("GET /quellon/qlscall.dll?mode=block HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_EQ(echo.waitBlocked(1), 1);

    Client first(port);
    EXPECT_TRUE(served(first));
    EXPECT_TRUE(slow.closedByPeer()) << "the slow header waited longest";
    Client second(port);
    EXPECT_TRUE(served(second));
    EXPECT_TRUE(idle.closedByPeer()) << "then the idle keep-alive connection";

    echo.release();
    auto r = busy.read();
    ASSERT_TRUE(r) << "the connection in its call outlived both newcomers";
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->echo("query"), "mode=block");
    EXPECT_TRUE(served(first));
    EXPECT_TRUE(served(second));
}

TEST_F(WebhostServer, ANewClientGets503OnlyWhenEveryConnectionIsInARequest) {
    Config c = config();
    c.limits.maxConnections = 2;
    uint16_t port = start(c);
    Client a(port), b(port);
    for (Client* k : {&a, &b}) ASSERT_TRUE(k->send("GET /quellon/qlscall.dll?mode=block HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_EQ(echo.waitBlocked(2), 2);
    Client third(port);
    expectRefused(third);
    echo.release();
    for (Client* k : {&a, &b}) {
        auto answer = k->read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_TRUE(served(*k)) << "both kept their connections";
    }
}

TEST_F(WebhostServer, ExtensionResponsesGoOutByteForByteHoweverTheyWereWritten) {
    uint16_t port = start(config());
    struct Case {
        const char* query;
        size_t bodyBytes;
        bool keepAlive;
    } cases[] = {
        {"chunk=1", 300, true},              // hundreds of tiny writes
        {"chunk=5000", 200000, true},        // passes the gathering threshold several times
        {"chunk=100000", 150000, true},      // single writes beyond it
        {"mode=noheader&chunk=7", 2000, false},
        {"mode=short&chunk=3", 50, false},
    };
    auto ext = Extension::load(ECHO_EXTENSION);
    for (const auto& k : cases) {
        std::string body;
        for (size_t i = 0; body.size() < k.bodyBytes; ++i) body += std::to_string(i) + ",";
        // What the extension wrote, one send per write, straight from the call.
        RequestHead h;
        h.method = "POST";
        h.path = h.decodedPath = "/quellon/qlscall.dll";
        h.query = k.query;
        h.keepAlive = true;
        h.fields = {{"Content-Type", "application/x-www-form-urlencoded"}};
        CallContext ctx;
        ctx.scriptName = h.path;
        ctx.preloadBytes = 1000;
        Concatenation written;
        runExtension(*ext, h, body, ctx, written);

        Client client(port);
        std::string request = post(std::string("/quellon/qlscall.dll?") + k.query, body);
        ASSERT_TRUE(client.send(k.keepAlive ? request + request : request));
        EXPECT_EQ(client.readBytes(written.bytes.size()), written.bytes) << k.query;
        if (k.keepAlive) {
            EXPECT_EQ(client.readBytes(written.bytes.size()), written.bytes) << k.query << ": the pipelined second";
        } else {
            EXPECT_TRUE(client.closedByPeer()) << k.query;
        }
    }
}

// A client that does not read its answers holds no thread: the call returns
// at once and the connection sends the answer as the client reads. What its
// unread answers keep in the host is bounded, and one that does not read in
// pace is reset, its answer a file's or an extension's.
TEST_F(WebhostServer, ClientsThatDoNotReadHoldNoThreadAndOnlyTheirShareOfMemory) {
    Config c = config();
    c.limits.ioThreads = 1;  // every call on the one worker
    c.limits.workerThreads = 1;
    c.limits.readTimeout = 6s * slowdown;  // long enough for the steps below on a busy machine
    // Answers larger than what the system buffers for a socket on loopback
    // (some 3 MB), and a bound that holds one of them but not two.
    c.limits.maxUnreadPerClient = 9 << 20;
    writeFile(site / "big.bin", std::string(9000000, 'f'));
    uint16_t port = start(c);
    const std::string bigAnswer = "GET /quellon/qlscall.dll?pad=9000000 HTTP/1.1\r\nHost: h\r\n\r\n";
    const int failedBefore = echo.failedWrites();

    Client stalledOnAFile(port, 4096, "127.0.0.3");
    ASSERT_TRUE(stalledOnAFile.send("GET /quellon/files/big.bin HTTP/1.1\r\nHost: h\r\n\r\n"));
    Client stalled(port, 4096);
    ASSERT_TRUE(stalled.send(bigAnswer));
    ASSERT_TRUE(stalled.readBytes(16)) << "its call has written";
    // A second answer the same client leaves unread would keep more than its
    // bound: that one fails, and its connection goes at once.
    Client beyond(port, 4096);
    ASSERT_TRUE(beyond.send(bigAnswer));
    EXPECT_GT(echo.waitFailedWrites(failedBefore + 1), failedBefore) << "the extension saw its write fail";
    EXPECT_TRUE(beyond.resetByPeer(5s));
    EXPECT_FALSE(stalled.resetByPeer(0ms)) << "the first answer is kept";
    auto r = get(port, "/quellon/qlscall.dll?n=2");
    ASSERT_TRUE(r) << "the worker is free";
    EXPECT_EQ(r->echo("query"), "n=2");

    // Another client has a bound of its own; its answer, too large for the
    // socket to take at once, comes whole and in order as it reads.
    Client reader(port, 0, "127.0.0.2");
    ASSERT_TRUE(reader.send(bigAnswer));
    auto whole = reader.read();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->header("Content-Length"), std::to_string(whole->body.size()));
    EXPECT_EQ(whole->body.find_first_not_of('.', whole->body.size() - 9000000), std::string::npos);

    EXPECT_TRUE(stalled.resetByPeer(15s * slowdown)) << "an answer not read in pace";
    EXPECT_TRUE(stalledOnAFile.resetByPeer(15s * slowdown)) << "a file not read in pace";
    Client again(port, 4096);
    ASSERT_TRUE(again.send(bigAnswer));
    EXPECT_FALSE(again.resetByPeer(300ms)) << "the reset answer gave its bytes back to its client's bound";
}

// A call runs on the I/O thread that read it while its connection is alone
// there, never on the acceptor's; beyond that on workers. Calls stuck
// everywhere leave static files served and the supervisor's question answered
// (slow calls are no hung host), and a stop that cannot wait for them cuts
// them off.
TEST_F(WebhostServer, StuckCallsLeaveStaticFilesServedAndTheHostAnsweringAndAStopCutsThemOff) {
    Config c = config();
    c.limits.ioThreads = 3;
    c.limits.workerThreads = 1;
    c.limits.stopTimeout = std::chrono::milliseconds(300);
    uint16_t port = start(c);
    std::vector<std::unique_ptr<Client>> stuck;
    // One after the other: each new client goes to a thread no call holds.
    for (int i = 1; i <= 3; ++i) {
        stuck.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(stuck.back()->send("GET /quellon/qlscall.dll?mode=block HTTP/1.1\r\nHost: h\r\n\r\n"));
        ASSERT_EQ(echo.waitBlocked(i), i) << "two on I/O threads, then one on the worker";
    }
    auto file = get(port, "/quellon/files/index.html");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_TRUE(server->answers(10s));

    auto start = std::chrono::steady_clock::now();
    auto stopped = std::async(std::launch::async, [&] { return server->stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the stop waited for the calls";
    EXPECT_FALSE(stopped.get()) << "calls were still running";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    for (auto& k : stuck) EXPECT_TRUE(k->closedByPeer());
}

// A request that its extension keeps after its call returned holds no thread
// of the host: with one worker and twenty such requests, another request is
// served at once. Each goes on on a worker when the extension asks, and its
// connection serves the next request; the extension learns of a client that
// went away meanwhile, and an answer said done before the call returned goes
// out as any other.
TEST_F(WebhostServer, KeptRequestsHoldNoThreadAndGoOnOnAWorkerWhenTheExtensionAsks) {
    Config c = config();
    c.limits.ioThreads = 1;  // the acceptor's alone: every call runs on the worker
    c.limits.workerThreads = 1;
    uint16_t port = start(c);
    constexpr int kKept = 20;
    std::vector<std::unique_ptr<Client>> kept;
    for (int i = 0; i < kKept; ++i) {
        kept.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(kept.back()->send("GET /quellon/qlscall.dll?mode=keep&id=" + std::to_string(i) +
                                      " HTTP/1.1\r\nHost: h\r\n\r\n"));
    }
    ASSERT_EQ(echo.waitKept(kKept), kKept);
    auto other = get(port, "/quellon/qlscall.dll?id=other");
    ASSERT_TRUE(other) << "the kept requests held the worker";
    EXPECT_EQ(other->echo("query"), "id=other");
    auto early = get(port, "/quellon/qlscall.dll?mode=early");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 200);
    EXPECT_EQ(early->echo("query"), "mode=early");

    EXPECT_EQ(echo.keptConnected(kKept - 1), 1);
    kept.back().reset();  // its client goes away
    ASSERT_TRUE(echo.goneFromKept(kKept - 1));
    EXPECT_EQ(echo.resumeKept(), kKept);
    for (int i = 0; i + 1 < kKept; ++i) {
        auto r = kept[size_t(i)]->read();
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200) << i;
        EXPECT_EQ(r->echo("query"), "mode=keep&id=" + std::to_string(i));
        EXPECT_TRUE(served(*kept[size_t(i)])) << i << ": the connection ended with the kept request";
    }
    EXPECT_EQ(echo.gone(), 1) << "the extension was not told that a client went away";
}

// A stop gives kept requests their time like any other, then has the
// extension's unload answer those it still keeps, on their open connections,
// and ends itself those that the extension left: the stop is clean.
TEST_F(WebhostServer, AStopHasKeptRequestsAnsweredByTheUnloadAndEndsThoseLeftUnanswered) {
    Config c = config();
    c.limits.stopTimeout = std::chrono::milliseconds(300);
    uint16_t port = start(c);
    const int terminationsBefore = echo.terminations();
    Client first(port), second(port), forgotten(port);
    ASSERT_TRUE(first.send("GET /quellon/qlscall.dll?mode=keep HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(second.send("GET /quellon/qlscall.dll?mode=keep HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_EQ(echo.waitKept(2), 2);
    ASSERT_TRUE(forgotten.send("GET /quellon/qlscall.dll?mode=forget HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(waitingConnections(0));  // all three are in the extension

    auto stopped = std::async(std::launch::async, [&] { return server->stop(); });
    for (Client* k : {&first, &second}) {
        auto r = k->read();
        ASSERT_TRUE(r) << "a kept request was cut off";
        EXPECT_EQ(r->status, 503);
        EXPECT_EQ(r->body, "unloaded");
        EXPECT_TRUE(k->closedByPeer());
    }
    auto left = forgotten.read();
    ASSERT_TRUE(left) << "the request the extension left got no answer";
    EXPECT_EQ(left->status, 503);
    EXPECT_TRUE(forgotten.closedByPeer());
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(stopped.get()) << "the stop took a kept request for a call still running";
    EXPECT_EQ(echo.terminations(), terminationsBefore + 1);
}

TEST_F(WebhostServer, RootRedirectsIntoTheExtension) {
    uint16_t port = start(config());
    auto r = get(port, "/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    ASSERT_EQ(r->header("Location"), "/quellon/qlscall.dll?AppKey=Demo");
    auto followed = get(port, *r->header("Location"));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->echo("query"), "AppKey=Demo");
}

TEST_F(WebhostServer, IdleAndSlowClientsAreDisconnected) {
    Config c = config();
    c.limits.idleTimeout = std::chrono::milliseconds(300);
    uint16_t port = start(c);
    Client idle(port);
    EXPECT_TRUE(idle.closedByPeer(std::chrono::seconds(5)));
    Client slow(port);
    ASSERT_TRUE(slow.send("GET /quellon/files/index.html HTTP/1.1\r\nHo"));
    EXPECT_TRUE(slow.closedByPeer(std::chrono::seconds(5)));
    Client afterOne(port);
    ASSERT_TRUE(afterOne.send("GET /quellon/files/index.html HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(afterOne.read());
    EXPECT_TRUE(afterOne.closedByPeer(std::chrono::seconds(5)));
}

TEST_F(WebhostServer, ARequestThatArrivesTooSlowlyIsClosedOneThatKeepsPaceIsServed) {
    Config c = config();
    c.limits.readTimeout = 1s;  // and 500 bytes a second on average after it
    uint16_t port = start(c);
    const std::string bigPost = "POST /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n";
    const std::string smallPost = "POST /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\nContent-Length: 6000\r\n\r\n";
    struct Case {
        const char* what;
        std::string first;
        std::string piece;  // sent after each interval, up to `pieces` times
        int pieces;
        std::chrono::milliseconds interval;
        bool served;
    } cases[] = {
        // Each pause is shorter than the timeout between reads: only the rate ends these.
        {"a header a byte at a time", "G", "E", 12, 250ms, false},
        {"a body a byte at a time", bigPost + "x", "x", 12, 250ms, false},
        {"a body that stops after a fast start", bigPost + std::string(20000, 'x'), "", 0, 0ms, false},
        {"a body in pieces, in pace, for longer than the timeout", smallPost, std::string(2000, 'x'), 3, 500ms, true},
    };
    for (const auto& k : cases) {
        const auto started = std::chrono::steady_clock::now();
        Client client(port);
        ASSERT_TRUE(client.send(k.first)) << k.what;
        bool closed = false;
        for (int i = 0; i < k.pieces && !closed; ++i) {
            closed = client.closedByPeer(k.interval);
            if (!closed) client.send(k.piece);
        }
        if (k.served) {
            auto r = client.read();
            ASSERT_TRUE(r) << k.what;
            EXPECT_EQ(r->status, 200) << k.what;
            EXPECT_EQ(r->echo("total"), "6000") << k.what;
            continue;
        }
        EXPECT_TRUE(closed || client.closedByPeer(
                                  std::chrono::duration_cast<std::chrono::milliseconds>(started + 3s - std::chrono::steady_clock::now())))
            << k.what;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << k.what;
    }
}

TEST_F(WebhostServer, SlowBodiesOnEveryConnectionLeaveANewClientServedAtOnce) {
    rlimit rl{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    if (rl.rlim_cur < 4096 && rl.rlim_max >= 4096) {
        rl.rlim_cur = 4096;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    Config c = config();
    c.limits.maxConnections = 512;
    c.limits.readTimeout = 1s * slowdown;
    uint16_t port = start(c);
    // 530 connections each with a whole header, a body promised and one byte of it.
    const std::string head = "POST /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\nx";
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 530; ++i) {
        slow.push_back(std::make_unique<Client>(port));
        slow.back()->send(head);  // the host may have refused it already
    }
    const auto started = std::chrono::steady_clock::now();
    Client other(port, 0, "127.0.0.2");
    EXPECT_TRUE(served(other));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s * slowdown) << "sooner than any slow body's timeout";

    // They go on with a byte each now and then; the host ends every one.
    std::vector<Client*> open;
    for (auto& k : slow) open.push_back(k.get());
    while (!open.empty() && std::chrono::steady_clock::now() - started < 4s * slowdown) {
        std::this_thread::sleep_for(300ms);
        std::erase_if(open, [](Client* k) { return !k->send("x") || k->closedByPeer(1ms); });
    }
    EXPECT_TRUE(open.empty()) << open.size() << " slow bodies still held their connection";
    Client same(port);
    EXPECT_TRUE(served(same)) << "the slow client's address is served again once they are gone";
}

// Slow bodies from many addresses, each within its address's bounds, fill
// every connection: the request that has been arriving longest makes room.
TEST_F(WebhostServer, SlowBodiesFromManyAddressesLeaveANewClientServed) {
    Config c = config();
    c.limits.maxConnections = 64;
    c.limits.readTimeout = 30s;  // they keep pace as far as the host can tell
    uint16_t port = start(c);
    const std::string head = "POST /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\nx";
    std::vector<std::unique_ptr<Client>> slow;
    for (int address = 0; address < 20; ++address) {
        const std::string from = "127.0.1." + std::to_string(address + 1);
        for (int i = 0; i < 4; ++i) {
            // One at a time, so that the order the host sees is theirs: each
            // is taken in (waiting for its header), then its body is arriving.
            slow.push_back(std::make_unique<Client>(port, 0, from.c_str()));
            ASSERT_TRUE(waitingConnections(1));
            ASSERT_TRUE(slow.back()->send(head));
            ASSERT_TRUE(waitingConnections(0));
        }
    }
    for (int probe = 0; probe < 3; ++probe) {
        Client other(port, 0, "127.0.0.2");
        ASSERT_TRUE(other.send(kGetIndex));
        auto r = other.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << "probe " << probe;
    }
    EXPECT_TRUE(slow[0]->closedByPeer(1s)) << "the body that came first made room";
    EXPECT_FALSE(slow.back()->closedByPeer(0ms)) << "the latest went on";
}

TEST_F(WebhostServer, OneAddressHoldsOnlyItsShareOfTheConnections) {
    Config c = config();
    c.limits.maxConnectionsPerClient = 3;
    c.trustedProxies = {"127.0.0.3"};
    uint16_t port = start(c);
    // At its bound an address's own connection that waited longest for a
    // request makes room, though another's waited longer.
    Client other(port, 0, "127.0.0.2");
    ASSERT_TRUE(served(other));
    // Each waits from when the host has written its answer, a moment after
    // its client read it: the next one comes only then, so that they wait in
    // the order they came.
    ASSERT_TRUE(waitingConnections(1));
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(served(*idle.back()));
        ASSERT_TRUE(waitingConnections(size_t(i) + 2));
    }
    Client newer(port);
    EXPECT_TRUE(served(newer));
    EXPECT_TRUE(idle[0]->closedByPeer());
    EXPECT_TRUE(served(*idle[1]));
    EXPECT_TRUE(served(other));

    // Busy connections are not pushed out: one more of that address is refused, another address is served.
    std::vector<std::unique_ptr<Client>> busy;
    for (int i = 0; i < 3; ++i) {
        busy.push_back(std::make_unique<Client>(port, 0, "127.0.0.4"));
        ASSERT_TRUE(busy.back()->send("GET /quellon/qlscall.dll?mode=block HTTP/1.1\r\nHost: h\r\n\r\n"));
    }
    ASSERT_EQ(echo.waitBlocked(3), 3);
    Client refused(port, 0, "127.0.0.4");
    expectRefused(refused);
    Client fresh(port, 0, "127.0.0.5");
    EXPECT_TRUE(served(fresh));

    // A balancer's connections carry many clients: they count for none of them.
    std::vector<std::unique_ptr<Client>> balancer;
    for (int i = 0; i < 4; ++i) {
        balancer.push_back(std::make_unique<Client>(port, 0, "127.0.0.3"));
        ASSERT_TRUE(served(*balancer.back()));
    }
    for (auto& k : balancer) EXPECT_TRUE(served(*k));

    echo.release();
    for (auto& k : busy) {
        auto answer = k->read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
}

TEST_F(WebhostServer, OneClientHasOnlySoManyRequestsStillArriving) {
    Config c = config();
    c.limits.maxSendingPerClient = 2;
    c.trustedProxies = {"127.0.0.3"};
    uint16_t port = start(c);
    const std::string body(100, 'b');
    auto slowPost = [&](const std::string& forwardedFor) {
        return post("/quellon/qlscall.dll", body, forwardedFor.empty() ? "" : "X-Forwarded-For: " + forwardedFor + "\r\n");
    };
    struct Case {
        const char* from;
        std::string forwardedFor, otherForwardedFor;
        const char* otherFrom;
    } cases[] = {
        {"127.0.0.1", "", "", "127.0.0.2"},
        // Behind the trusted balancer the client is the one it names.
        {"127.0.0.3", "10.0.0.7", "10.0.0.8", "127.0.0.3"},
    };
    for (const auto& k : cases) {
        const std::string request = slowPost(k.forwardedFor);
        const std::string begun = request.substr(0, request.size() - 10), rest = request.substr(request.size() - 10);
        // Three requests begun at once: whichever the host saw last is refused.
        std::vector<std::unique_ptr<Client>> arriving;
        for (int i = 0; i < 3; ++i) {
            arriving.push_back(std::make_unique<Client>(port, 0, k.from));
            ASSERT_TRUE(arriving.back()->send(begun));
        }
        std::unique_ptr<Client> refused;
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (!refused && std::chrono::steady_clock::now() < until)
            for (auto& a : arriving)
                if (auto r = a->read(false, 50ms)) {
                    EXPECT_EQ(r->status, 503) << k.from;
                    EXPECT_TRUE(a->closedByPeer()) << k.from;
                    refused = std::move(a);
                    break;
                }
        ASSERT_TRUE(refused) << k.from << ": none refused";
        std::erase(arriving, nullptr);
        for (auto& a : arriving) EXPECT_FALSE(a->read(false, 150ms)) << k.from << ": a second refusal";

        // A request that comes whole from that client counts for none.
        Client whole(port, 0, k.from);
        ASSERT_TRUE(whole.send(slowPost(k.forwardedFor)));
        auto w = whole.read();
        ASSERT_TRUE(w) << k.from;
        EXPECT_EQ(w->status, 200) << k.from;
        // Another client's slow request is its own.
        const std::string otherRequest = slowPost(k.otherForwardedFor);
        Client other(port, 0, k.otherFrom);
        ASSERT_TRUE(other.send(otherRequest.substr(0, otherRequest.size() - 10)));
        EXPECT_FALSE(other.read(false, 300ms)) << k.otherFrom << ": answered before its body came";
        ASSERT_TRUE(other.send(otherRequest.substr(otherRequest.size() - 10)));
        auto o = other.read();
        ASSERT_TRUE(o) << k.otherFrom;
        EXPECT_EQ(o->status, 200) << k.otherFrom;

        // The two held are answered once whole, and leave room for the next.
        for (auto& a : arriving) {
            ASSERT_TRUE(a->send(rest));
            auto r = a->read();
            ASSERT_TRUE(r) << k.from;
            EXPECT_EQ(r->status, 200) << k.from;
            EXPECT_EQ(r->echo("total"), "100") << k.from;
        }
        Client next(port, 0, k.from);
        ASSERT_TRUE(next.send(begun));
        EXPECT_FALSE(next.read(false, 300ms)) << k.from << ": refused though the others were whole";
        ASSERT_TRUE(next.send(rest));
        auto n = next.read();
        ASSERT_TRUE(n) << k.from;
        EXPECT_EQ(n->status, 200) << k.from;
    }
}

TEST_F(WebhostServer, StopFinishesTheRunningRequestThenTerminatesTheExtension) {
    uint16_t port = start(config());
    ASSERT_TRUE(listensHere(port));
    int terminationsBefore = echo.terminations();
    Client idle(port);
    ASSERT_TRUE(idle.send("GET /quellon/files/index.html HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(idle.read());

    Client running(port);
    ASSERT_TRUE(running.send("GET /quellon/qlscall.dll?mode=block&chunk=20 HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_EQ(echo.waitBlocked(1), 1);

    auto stopped = std::async(std::launch::async, [&] { return server->stop(); });
    EXPECT_TRUE(idle.closedByPeer()) << "an idle connection is closed at once";
    EXPECT_EQ(echo.terminations(), terminationsBefore) << "not while a request runs";
    echo.release();
    auto r = running.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->echo("query"), "mode=block&chunk=20");
    EXPECT_EQ(r->header("Content-Length"), std::to_string(r->body.size()));
    EXPECT_TRUE(running.closedByPeer());
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(echo.terminations(), terminationsBefore + 1);
    EXPECT_FALSE(listensHere(port)) << "the host still listens";
}

// A request whose header is still on its way when the stop begins is a running request too: it
// is read whole and answered, while a connection that waits for nothing is closed at once.
TEST_F(WebhostServer, StopFinishesARequestStillArriving) {
    uint16_t port = start(config());
    Client idle(port);
    ASSERT_TRUE(idle.send("GET /quellon/files/index.html HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(idle.read());
    Client posting(port);
    ASSERT_TRUE(posting.send("POST /quellon/qlscall.dll HTTP/1.1\r\nHost: h\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the header's first lines are read

    auto stopped = std::async(std::launch::async, [&] { return server->stop(); });
    ASSERT_TRUE(idle.closedByPeer()) << "the stop has begun";
    ASSERT_TRUE(posting.send("Content-Length: 10\r\n\r\nhelloworld"));
    auto r = posting.read();
    ASSERT_TRUE(r) << "the post was cut off";
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("body=helloworld"), std::string::npos) << r->body;
    EXPECT_TRUE(posting.closedByPeer());
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
}

// Stopped by SIGTERM, or by the end of the run that supervises it (its lifeline closed), with
// exit code 0 and TerminateExtension run; a SIGHUP or SIGPIPE before either ends nothing.
TEST_F(WebhostServer, ProgramStopsOnSigtermOrWhenItsRunEndsAndOutlivesSighupAndSigpipe) {
    fs::path cfg = dir / "webhost.ini";
    writeFile(cfg, "[Server]\nListen = 127.0.0.1:0\n[Extensions]\n/quellon/qlscall.dll = " + std::string(ECHO_EXTENSION) +
                       "\n[VirtualDirectories]\n/files = site\n");
    fs::path marker = dir / "terminated";
    for (bool byLifeline : {false, true}) {
        SCOPED_TRACE(byLifeline ? "the run ends" : "SIGTERM");
        fs::remove(marker);
        int lifeline[2];
        ASSERT_EQ(pipe2(lifeline, O_CLOEXEC), 0);
        Program program(cfg, dir / "stderr.txt", [&] {
            signal(SIGHUP, SIG_DFL);
            signal(SIGPIPE, SIG_DFL);
            setenv("ECHO_TERMINATE_FILE", marker.c_str(), 1);
            if (!byLifeline) return;
            int inherited = dup(lifeline[0]);
            setenv("QUELLON_LIFELINE", std::to_string(inherited).c_str(), 1);
        });
        close(lifeline[0]);
        ASSERT_NE(program.port, 0);
        for (int sig : {SIGHUP, SIGPIPE}) kill(program.pid, sig);
        // A signal that ends a process has ended it by the time kill returns: this one still serves.
        auto r = get(program.port, "/files/index.html");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "<html>home</html>");
        close(lifeline[1]);
        EXPECT_EQ(byLifeline ? program.exitCode() : program.stop(), 0);
        EXPECT_TRUE(fs::exists(marker)) << "TerminateExtension ran";
    }
}

// A service manager that started it hears, from the program itself, that it serves, that it still
// does while it runs, and that it stops.
TEST_F(WebhostServer, ProgramTellsItsServiceManagerThatItServesStillServesAndStops) {
    fs::path cfg = dir / "webhost.ini";
    writeFile(cfg, "[Server]\nListen = 127.0.0.1:0\n[VirtualDirectories]\n/files = site\n");
    quellon::os::NotifySocket manager(dir / "notify");
    Program program(cfg, dir / "stderr.txt", [&] {
        setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
        setenv("WATCHDOG_USEC", "2000000", 1);
    });
    ASSERT_NE(program.port, 0);
    const pid_t host = program.pid;
    auto next = [&] {
        auto m = manager.receive(20s);
        return !m ? "<none>" : m->sender != host ? "<from another process>" : m->text;
    };
    EXPECT_EQ(next(), "READY=1");
    EXPECT_EQ(next(), "WATCHDOG=1");
    EXPECT_EQ(next(), "WATCHDOG=1");
    EXPECT_EQ(program.stop(), 0);
    std::string last;
    while ((last = next()) == "WATCHDOG=1") {
    }
    EXPECT_EQ(last, "STOPPING=1");
}

// A port that another process holds: the host says so and tries again; it serves once the port is
// free, stops at once when asked to meanwhile, and gives up after 5 s saying why.
TEST_F(WebhostServer, ProgramWaitsForAPortThatAnotherProcessHoldsForAWhile) {
    enum class Then { Freed, Stopped, Held };
    struct Case {
        Then then;
        int exitCode;  // -2: still serving
    } cases[] = {{Then::Freed, -2}, {Then::Stopped, 0}, {Then::Held, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.then));
        int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(held, 1), 0);
        socklen_t len = sizeof a;
        getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
        const uint16_t port = ntohs(a.sin_port);
        fs::path cfg = dir / "webhost.ini";
        writeFile(cfg, "[Server]\nListen = 127.0.0.1:" + std::to_string(port) + "\n[VirtualDirectories]\n/files = site\n");
        const fs::path errors = dir / "stderr.txt";
        fs::remove(errors);
        auto said = [&] {
            std::ifstream in(errors);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        const std::string waiting = "Address already in use; trying again for 5 s";
        // What the test does once the host says that it waits, while the host's start is awaited.
        std::atomic<pid_t> host{0};
        std::thread meanwhile([&] {
            for (int i = 0; i < 1000 && said().find(waiting) == std::string::npos; ++i)
                std::this_thread::sleep_for(10ms);
            if (k.then == Then::Freed) close(held);
            if (k.then == Then::Stopped) {
                while (host == 0) std::this_thread::sleep_for(1ms);
                kill(host, SIGTERM);
            }
        });
        Program program(cfg, errors, [] {}, [&](pid_t started) { host = started; });
        meanwhile.join();
        const std::string text = said();
        EXPECT_NE(text.find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + waiting), std::string::npos) << text;
        if (k.then == Then::Freed) {
            EXPECT_EQ(program.port, port);
            EXPECT_TRUE(get(port, "/files/index.html"));
            EXPECT_EQ(program.stop(), 0);
        } else {
            EXPECT_EQ(program.port, 0) << "it never listened";
            EXPECT_EQ(program.exitCode(), k.exitCode);
            close(held);
        }
        EXPECT_EQ(said().find("another program holds the port") != std::string::npos, k.then == Then::Held) << said();
    }
}

TEST_F(WebhostServer, ProgramRaisesItsOpenFileLimitForItsConnectionsOrSaysItCannot) {
    fs::path cfg = dir / "webhost.ini";
    struct Case {
        const char* maxConnections;  // nullptr: as the descriptors allow
        rlim_t hard;
        bool warns;
        rlim_t soft;  // 0: more than 1000 and less than the hard limit
        const char* says;
    } cases[] = {
        {"1000", 4096, false, 0, nullptr},
        {"1000", 512, true, 512, "open files allowed"},
        // 4096 less 128 spare descriptors less 256 for the 503 answers.
        {nullptr, 4096, false, 4096, "MaxConnections = 3712,"},
        {nullptr, 300, false, 300, "MaxConnections = 86,"},
    };
    for (const auto& k : cases) {
        writeFile(cfg, std::string("[Server]\nListen = 127.0.0.1:0\n") +
                           (k.maxConnections ? std::string("MaxConnections = ") + k.maxConnections + "\n" : ""));
        fs::path errors = dir / "stderr.txt";
        Program program(cfg, errors, [&] {
            rlimit rl{256, k.hard};
            setrlimit(RLIMIT_NOFILE, &rl);
        });
        ASSERT_NE(program.port, 0);
        std::ifstream limits("/proc/" + std::to_string(program.pid) + "/limits");
        std::string line;
        unsigned long soft = 0, hard = 0;
        while (std::getline(limits, line))
            if (line.rfind("Max open files", 0) == 0) sscanf(line.c_str() + 14, "%lu %lu", &soft, &hard);
        EXPECT_EQ(hard, k.hard);
        if (k.soft) {
            EXPECT_EQ(soft, k.soft) << "raised as far as it goes, or as far as needed";
        } else {
            EXPECT_GT(soft, 1000u) << "room for every connection";
            EXPECT_LT(soft, k.hard) << "no more than needed";
        }
        EXPECT_EQ(program.stop(), 0);
        std::ifstream in(errors);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("open files allowed") != std::string::npos, k.warns) << text;
        if (k.says) {
            EXPECT_NE(text.find(k.says), std::string::npos) << text;
        }
    }
}
