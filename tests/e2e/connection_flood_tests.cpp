// Idle, slow and non-reading clients against the demo's web host: a thousand
// connections that send nothing, or never finish their header, are more than
// a connection limit of 512, and connections that never read their large
// answers hold none of the host's threads; a real client gets its pages at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"

namespace {

const std::string page = "/quellon/qlscall.dll?AppKey=Demo";
constexpr int kFlood = 1000;

// receiveBuffer > 0: the socket's receive buffer, for a client that takes its answer slowly or not at all.
int connectTo(int port, int receiveBuffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server ended the connection within the time.
bool closedByServer(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, timeoutMs) == 1) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return true;
    }
    return false;
}

// The flood and this process's own end of it need more descriptors than the
// usual soft limit.
void allowDescriptors(rlim_t n) {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < n) {
        rl.rlim_cur = std::min(n, rl.rlim_max);
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

}  // namespace

TEST(ConnectionFlood, IdleAndSlowConnectionsBeyondTheLimitDoNotKeepANewClientOut) {
    allowDescriptors(kFlood + 256);
    DemoServers demo("flood", false, 0, [](const std::filesystem::path& run) {
        setIniValue(run / "webhost.conf", "Server", "MaxConnections", "512");
    });
    HttpClient warm(demo.port());
    for (int i = 0; i < 100 && warm.get(page).body.find("Wait please") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const std::string partial = "GET " + page + " HTTP/1.1\r\nHo";
    std::vector<int> flood;
    for (int i = 0; i < kFlood; ++i) {
        int fd = connectTo(demo.port());
        ASSERT_GE(fd, 0) << "connection " << i;
        flood.push_back(fd);
        // Every other one starts a header and never ends it.
        if (i % 2 == 1) {
            ASSERT_EQ(::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL), ssize_t(partial.size()));
        }
    }

    auto started = std::chrono::steady_clock::now();
    HttpClient client(demo.port());
    HttpResponse r = client.get(page);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<form name=\"qlform\""), std::string::npos) << r.body.substr(0, 300);
    // Served without waiting out the flood's read and idle timeouts (20 s and more); a busy machine may
    // take a few seconds to answer at all.
    EXPECT_LT(took, std::chrono::seconds(5));
    // The flood went beyond the limit: its first connections made room.
    EXPECT_TRUE(closedByServer(flood.front(), 5000));
    EXPECT_TRUE(closedByServer(flood[1], 5000));
    for (int fd : flood) ::close(fd);
}

namespace {

// The first page of an application once it has loaded.
HttpResponse loadedPage(HttpClient& client, const std::string& appKey) {
    HttpResponse r;
    for (int i = 0; i < 300; ++i) {
        r = client.get(page.substr(0, page.find('?')) + "?AppKey=" + appKey);
        if (r.status == 200 && r.body.find("Wait please") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return r;
}

}  // namespace

// A 3 MB note makes every page of its session 3 MB. Connections that ask for
// it and never read hold no thread of the web host: every application's page
// comes at once for anyone else.
TEST(ConnectionFlood, ConnectionsThatNeverReadLargeAnswersLeaveEveryApplicationServed) {
    // The back office's ERP server lies in the run folder; the setting goes with the test.
    struct ErpDir {
        ~ErpDir() { ::unsetenv("QUELLON_ERP_DIR"); }
    } erpDir;
    DemoServers demo("unread", false, 0, [](const std::filesystem::path& run) {
        ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
        setIniValue(run / "webhost.conf", "Server", "MaxFieldBytes", "4M");  // a note of 3 MB is taken
    });
    const std::vector<std::string> apps = {"Demo", "Backoffice", "Shop"};
    HttpClient other(demo.port(), "127.0.0.2");
    for (const std::string& app : apps) ASSERT_EQ(loadedPage(other, app).status, 200) << app;

    HttpClient client(demo.port());
    std::string jar = cookiesOf(loadedPage(client, "Demo"));
    const std::string form = page.substr(0, page.find('?'));
    keepCookies(jar, client.post(form, "panLinkmain_main=form.form", jar));
    const HttpResponse large = keepCookies(jar, client.post(form, "note=" + std::string(3 << 20, 'n'), jar));
    ASSERT_GT(large.body.size(), size_t(3 << 20));

    const std::string ask = "GET " + form + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + jar + "\r\n\r\n";
    std::vector<int> stalled;
    for (int i = 0; i < 24; ++i) {
        int fd = connectTo(demo.port(), 4096);
        ASSERT_GE(fd, 0);
        stalled.push_back(fd);
        ASSERT_EQ(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), ssize_t(ask.size()));
    }
    // Their answers have begun (as far as the host lets them) before anyone else asks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int fd : stalled) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        poll(&p, 1, int(std::max<long long>(left.count(), 0)));
    }

    for (const std::string& app : apps) {
        const auto started = std::chrono::steady_clock::now();
        HttpClient fresh(demo.port(), "127.0.0.2");
        HttpResponse r = fresh.get(form + "?AppKey=" + app);
        EXPECT_EQ(r.status, 200) << app;
        EXPECT_NE(r.body.find("<form name=\"qlform\""), std::string::npos) << app << ": " << r.body.substr(0, 300);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << app;
    }
    for (int fd : stalled) ::close(fd);
}
