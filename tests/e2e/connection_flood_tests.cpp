// Idle and slow clients against the demo's web host: a thousand connections
// that send nothing, or never finish their header, are more than the demo's
// connection limit, and still a real client gets its page at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"

namespace {

const std::string page = "/quellon/qlscall.dll?AppKey=Demo";
constexpr int kFlood = 1000;

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    DemoServers demo("flood");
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
