// Which address a request's client has behind a load balancer: the trust rule
// alone, its setting, and the server variables an extension reads.
#include <gtest/gtest.h>

#include "outside/webhost/client_table.h"
#include "outside/webhost/config.h"
#include "outside/webhost/forwarded.h"

using namespace quellon::webhost;

TEST(WebhostForwarded, TheForwardedAddressCountsOnlyFromATrustedProxyAndOnlyAsFarAsTrustedHopsWroteIt) {
    const std::vector<std::string> trusted = {"10.0.0.2", "10.0.0.3", "fd00::2"};
    struct Case {
        const char* peer;
        std::optional<std::string> forwardedFor;
        const char* client;
    } cases[] = {
        {"10.0.0.2", "192.0.2.7", "192.0.2.7"},                      // the balancer's client
        {"192.0.2.9", "192.0.2.7", "192.0.2.9"},                     // a client that forged the field
        {"10.0.0.2", std::nullopt, "10.0.0.2"},                      // the balancer's own request (a check)
        {"10.0.0.2", "6.6.6.6, 192.0.2.7", "192.0.2.7"},             // a forged hop before the real one
        {"10.0.0.2", "192.0.2.7, 10.0.0.3", "192.0.2.7"},            // through two trusted balancers
        {"10.0.0.2", "10.0.0.3, 10.0.0.2", "10.0.0.3"},              // every hop trusted: the leftmost
        {"10.0.0.2", " 192.0.2.7 ,\t198.51.100.1 ", "198.51.100.1"}, // blanks around hops
        {"10.0.0.2", "unknown", "10.0.0.2"},                         // no address: nothing is believed
        {"10.0.0.2", "192.0.2.7, 192.0.2.8:4711", "10.0.0.2"},
        {"10.0.0.2", "", "10.0.0.2"},
        {"10.0.0.2", "192.0.2.7,", "10.0.0.2"},
        {"10.0.0.2", "2001:db8::1", "2001:db8::1"},
        {"10.0.0.2", "[2001:DB8:0::1]", "2001:db8::1"},
        {"fd00::2", "::ffff:192.0.2.7", "192.0.2.7"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(clientAddress(k.peer, k.forwardedFor, trusted), k.client) << k.peer << " " << k.forwardedFor.value_or("-");
    EXPECT_EQ(clientAddress("10.0.0.2", "192.0.2.7", {}), "10.0.0.2") << "no proxy trusted";
}

TEST(WebhostForwarded, AddressesHaveOneWrittenForm) {
    EXPECT_EQ(canonicalAddress("127.0.0.3"), "127.0.0.3");
    // IPv4 mapped into IPv6 becomes the dotted form, so a client has one name whichever kind of
    // socket it came in by.
    EXPECT_EQ(canonicalAddress("::FFFF:127.0.0.3"), "127.0.0.3");
    EXPECT_EQ(canonicalAddress("0:0:0:0:0:0:0:1"), "::1");
    for (const char* bad : {"", "localhost", "127.0.0", "127.0.0.1:80", "1.2.3.4.5", "::g"})
        EXPECT_EQ(canonicalAddress(bad), std::nullopt) << bad;
}

TEST(WebhostForwarded, TrustedProxiesIsAListOfAddresses) {
    Config c = parseConfig("[Server]\nTrustedProxies = 127.0.0.3, ::ffff:10.0.0.2  ::1\n", "/");
    EXPECT_EQ(c.trustedProxies, (std::vector<std::string>{"127.0.0.3", "10.0.0.2", "::1"}));
    EXPECT_TRUE(parseConfig("[Server]\n", "/").trustedProxies.empty());
    try {
        parseConfig("[Server]\nTrustedProxies = 127.0.0.3, balancer.local\n", "/");
        FAIL() << "a name was taken";
    } catch (const ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
}

TEST(WebhostForwarded, EachClientAddressIsOneKey) {
    EXPECT_EQ(clientKeyOf("127.0.0.1"), clientKeyOf("::ffff:127.0.0.1"));
    EXPECT_EQ(clientKeyOf("127.0.0.1"), clientKeyV4({127, 0, 0, 1}));
    EXPECT_EQ(clientKeyOf("::1"), clientKeyV6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_NE(clientKeyOf("127.0.0.1"), clientKeyOf("127.0.0.2"));
    // Both end in the number 1, so the key must keep an IPv6 address apart from the IPv4 one with
    // the same low bytes.
    EXPECT_NE(clientKeyOf("::1"), clientKeyOf("0.0.0.1"));
    // Brackets are refused here, though clientAddress takes them around a hop.
    for (const char* bad : {"", "localhost", "127.0.0.1:80", "[::1]"}) EXPECT_EQ(clientKeyOf(bad), std::nullopt) << bad;
}

// The last comma-separated entry decides, with blanks trimmed and case ignored, and it must match
// whole: "http, HTTPS " is true by its HTTPS, "httpsx" is not.
TEST(WebhostForwarded, TlsIsWhatTheNearestProxyWroteInForwardedProto) {
    EXPECT_FALSE(forwardedOverTls(std::nullopt));
    EXPECT_FALSE(forwardedOverTls(std::string("http")));
    EXPECT_FALSE(forwardedOverTls(std::string("https, http")));  // the client said https, the proxy took plain http
    EXPECT_FALSE(forwardedOverTls(std::string("httpsx")));
    EXPECT_TRUE(forwardedOverTls(std::string("https")));
    EXPECT_TRUE(forwardedOverTls(std::string("http, HTTPS ")));
}

// X-Forwarded-Host wins over Forwarded, and in both the last element counts. When the last
// Forwarded element has no host, the search does not go back to an earlier one, which the client
// may have written itself. Quotes are taken off and a port stays. A value with a slash, with a
// blank inside or of 300 characters gives nullopt.
TEST(WebhostForwarded, TheForwardedHostIsWhatTheNearestProxyWrote) {
    using O = std::optional<std::string>;
    struct Case {
        O xForwardedHost, forwarded, host;
    } cases[] = {
        {"shop.example", std::nullopt, "shop.example"},
        {" shop.example:8443 ", std::nullopt, "shop.example:8443"},
        {"evil.example, shop.example", std::nullopt, "shop.example"},  // the proxy's, after what the client sent
        {"[2001:db8::1]:8080", std::nullopt, "[2001:db8::1]:8080"},
        {"shop.example", "host=other.example", "shop.example"},  // X-Forwarded-Host first
        {std::nullopt, "for=192.0.2.7;host=shop.example;proto=https", "shop.example"},
        {std::nullopt, "for=192.0.2.7;Host=\"shop.example:8443\"", "shop.example:8443"},
        {std::nullopt, "host=evil.example, for=10.0.0.2;host=shop.example", "shop.example"},
        {std::nullopt, "host=shop.example, for=10.0.0.2", std::nullopt},  // the nearest element names none
        {std::nullopt, "for=\"[2001:db8::1]:4711\";host=\"a,b\"", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"shop.example/evil", std::nullopt, std::nullopt},
        {"shop example", std::nullopt, std::nullopt},
        {std::string(300, 'a'), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forwardedHost(c.xForwardedHost, c.forwarded), c.host)
            << c.xForwardedHost.value_or("-") << " | " << c.forwarded.value_or("-");
}
