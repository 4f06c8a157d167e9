/*
 * Checks how configuration text becomes the settings the web host runs with, and which text is
 * refused. The tests hand text and a base folder straight to the parser and read the resulting
 * structure, so no configuration file is opened. One text sets values in every section, an empty
 * one shows the defaults, and a table of bad texts checks what the error says. URL prefixes are
 * checked on their own. The tests share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include "outside/webhost/config.h"

using namespace quellon::webhost;

TEST(WebhostConfig, ReadsEverySectionAndResolvesRelativePaths) {
    const char* text = R"(
# comment
[Server]
Listen = 0.0.0.0:9090
HeaderBytes = 8K
BodyBytes = 2M
MaxConnections = 50
WorkerThreads = 3
CallsPerApplication = 2
IoThreads = 1
IdleTimeout = 500ms
ReadTimeout = 5s
MinReadRate = 2K
MaxConnectionsPerClient = 40
MaxSendingPerClient = 6
MaxUnreadPerClient = 2M
MaxFieldBytes = 100K
RequestTimeout = 20s
StopTimeout = 3
CallTimeout = 1500ms
PreloadBytes = 1000
AllowDebugPage = yes

[Extensions]
/Quellon/qlscall.dll = ext/libqlisapi.so

[VirtualDirectories]
/quellon/images = /srv/images
/quellon/blobs = blobs
/quellon/images = /srv/images2   ; replaced by an installer re-run

[Redirects]
/ = /quellon/qlscall.dll?AppKey=Demo

[ContentTypes]
.QLX = application/x-quellon
)";
    // The second argument is the folder that relative paths are joined to: ext/libqlisapi.so
    // becomes /etc/webhost/ext/libqlisapi.so, while an absolute folder such as /srv/images stays
    // as written.
    Config c = parseConfig(text, "/etc/webhost");
    EXPECT_EQ(c.listenAddress, "0.0.0.0");
    EXPECT_EQ(c.port, 9090);
    // K and M count in steps of 1024, so 8K is 8 * 1024 = 8192.
    EXPECT_EQ(c.limits.headerBytes, 8192u);
    EXPECT_EQ(c.limits.bodyBytes, 2u * 1024 * 1024);
    EXPECT_EQ(c.limits.maxConnections, 50u);
    EXPECT_EQ(c.limits.workerThreads, 3u);
    EXPECT_EQ(callsPerApplication(c.limits), 2u);
    EXPECT_EQ(c.limits.ioThreads, 1u);
    EXPECT_EQ(c.limits.idleTimeout, std::chrono::milliseconds(500));
    EXPECT_EQ(c.limits.requestTimeout, std::chrono::seconds(20));
    EXPECT_EQ(c.limits.readTimeout, std::chrono::seconds(5));
    EXPECT_EQ(c.limits.minReadRate, 2048u);
    EXPECT_EQ(c.limits.maxConnectionsPerClient, 40u);
    EXPECT_EQ(c.limits.maxSendingPerClient, 6u);
    EXPECT_EQ(c.limits.maxUnreadPerClient, 2u * 1024 * 1024);
    EXPECT_EQ(c.limits.maxFieldBytes, 100u * 1024);
    // A time without a unit counts as seconds; ms has to be written out.
    EXPECT_EQ(c.limits.stopTimeout, std::chrono::seconds(3));
    EXPECT_EQ(c.limits.callTimeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(c.limits.preloadBytes, 1000u);
    EXPECT_TRUE(c.allowDebugPage);
    ASSERT_EQ(c.extensions.size(), 1u);
    EXPECT_EQ(c.extensions[0].url, "/Quellon/qlscall.dll");
    EXPECT_EQ(c.extensions[0].library, "/etc/webhost/ext/libqlisapi.so");
    // Three lines give two entries, because a repeated URL replaces the earlier one here, whereas
    // a repeated extension is an error. ASSERT ends the test on a wrong count, before the indexing
    // below could run past the end.
    ASSERT_EQ(c.virtualDirectories.size(), 2u);
    EXPECT_EQ(c.virtualDirectories[0].url, "/quellon/blobs");
    EXPECT_EQ(c.virtualDirectories[0].folder, "/etc/webhost/blobs");
    EXPECT_EQ(c.virtualDirectories[1].folder, "/srv/images2   ; replaced by an installer re-run")
        << "values run to the end of the line";
    ASSERT_EQ(c.redirects.size(), 1u);
    EXPECT_EQ(c.redirects[0].from, "/");
    EXPECT_EQ(c.redirects[0].to, "/quellon/qlscall.dll?AppKey=Demo");
    // The extension was written .QLX: keys are stored in lower case, so a lookup has to use lower
    // case too.
    EXPECT_EQ(c.contentTypes.at(".qlx"), "application/x-quellon");
}

// An empty text is a valid configuration. Its listen address is the loopback one, so other
// machines reach the host only once Listen is set.
TEST(WebhostConfig, DefaultsAreSafe) {
    Config c = parseConfig("", "/");
    EXPECT_EQ(c.listenAddress, "127.0.0.1");
    EXPECT_EQ(c.port, 8080);
    EXPECT_FALSE(c.allowDebugPage);
    EXPECT_TRUE(c.extensions.empty());
    EXPECT_EQ(c.limits.maxConnections, 0u) << "as many as the open files allow";
    EXPECT_EQ(c.limits.callTimeout, std::chrono::seconds(30));
    // One address may hold a crowd behind one NAT, each browser with its 6 to
    // 8 connections, and the load tests' 64 users of 127.0.0.1, but not the host.
    EXPECT_EQ(c.limits.maxConnectionsPerClient, 128u);
    EXPECT_EQ(c.limits.maxSendingPerClient, 32u);
    EXPECT_EQ(c.limits.maxUnreadPerClient, 16u * 1024 * 1024);
    EXPECT_EQ(c.limits.maxFieldBytes, 64u * 1024);
    EXPECT_EQ(c.limits.readTimeout, std::chrono::seconds(20));
    EXPECT_EQ(c.limits.minReadRate, 500u);
    // Zero is accepted here, unlike for ReadTimeout or MaxUnreadPerClient, where it is an error.
    EXPECT_EQ(parseConfig("[Server]\nMinReadRate = 0\n", "/").limits.minReadRate, 0u) << "no bound on the rate";
    EXPECT_EQ(parseConfig("[Server]\nCallTimeout = 45\n", "/").limits.callTimeout, std::chrono::seconds(45));
    // An application whose calls hang leaves the others a quarter of the workers, and with a
    // single worker still has it.
    for (auto [workers, calls] : {std::pair{8u, 6u}, {16u, 12u}, {3u, 2u}, {1u, 1u}}) {
        // Only the worker count changes, so the bound is derived from it: three quarters rounded
        // down, but at least 1. For 3 workers 2.25 becomes 2; for 1 worker 0.75 would become 0 and
        // is raised to 1.
        c.limits.workerThreads = workers;
        EXPECT_EQ(callsPerApplication(c.limits), calls) << workers;
    }
}

TEST(WebhostConfig, FaultsNameTheirLine) {
    struct Case {
        const char* text;
        const char* needle;
    } cases[] = {
        {"[Server]\nListen = 127.0.0.1\n", "line 2"},
        {"[Server]\nListen = 127.0.0.1:70000\n", "Listen"},
        {"[Server]\nBodyBytes = lots\n", "BodyBytes"},
        {"[Server]\nBodyBytes = 5000M\n", "BodyBytes"},
        {"[Server]\nWorkerThreads = 0\n", "WorkerThreads"},
        {"[Server]\nCallsPerApplication = 0\n", "CallsPerApplication"},
        {"[Server]\nAllowDebugPage = maybe\n", "AllowDebugPage"},
        {"[Server]\nCallTimeout = 0\n", "CallTimeout: must be more than 0"},
        {"[Server]\n\nCallTimeout = 0ms\n", "line 3"},
        {"[Server]\nCallTimeout = soon\n", "CallTimeout"},
        {"[Server]\nReadTimeout = 0\n", "ReadTimeout: must be more than 0"},
        {"[Server]\nMaxConnectionsPerClient = 0\n", "MaxConnectionsPerClient"},
        {"[Server]\nMaxSendingPerClient = -1\n", "MaxSendingPerClient"},
        {"[Server]\nMaxUnreadPerClient = 0\n", "MaxUnreadPerClient: must be more than 0"},
        {"[Server]\nMaxFieldBytes = 0K\n", "MaxFieldBytes: must be more than 0"},
        {"[Server]\nColour = blue\n", "Colour"},
        {"[Nonsense]\n", "Nonsense"},
        {"Listen = 1.2.3.4:5\n", "outside a section"},
        {"[Server]\njust words\n", "name = value"},
        {"[Extensions]\n/a/../b = x.so\n", "not a URL path"},
        {"[Extensions]\nrelative = x.so\n", "not a URL path"},
        {"[VirtualDirectories]\n/x =\n", "without a folder"},
        {"[Redirects]\n/ = /a b\n", "redirect target"},
        {"[Extensions]\n/a = x.so\n/A = y.so\n", "twice"},
    };
    for (const auto& c : cases) {
        try {
            parseConfig(c.text, "/");
            // Reached only when the parser did not throw. It records a failure without ending the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
        }
    }
}

// A trailing slash is dropped except for the root, so /a/b/ and /a/b name the same prefix. Dot
// segments are not resolved: /a/../b does not turn into /b.
TEST(WebhostConfig, NormalizesUrlPrefixes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/", "/"},           {"/a/b/", "/a/b"},     {"/a", "/a"},     {"a", ""},          {"", ""},
        {"/a//b", ""},        {"/a/./b", ""},        {"/a/../b", ""},  {"/a b", ""},       {"/a%2e", ""},
        {"/a\\b", ""},        {"/a?x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeUrlPrefix(c.in), c.out) << c.in;
}
