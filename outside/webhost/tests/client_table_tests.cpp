// Which client an address counts for in the per-client bounds.
#include <gtest/gtest.h>

#include "outside/webhost/client_table.h"

using namespace quellon::webhost;

TEST(WebhostClientKey, AnIpv6ClientIsItsSlash64AndAnIpv4ClientItsAddress) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},  // one subscriber's /64
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},                 // the next /64
        {"2001:db8::1", "2001:DB8:0:0:0:0:0:1", true},
        {"10.0.0.1", "::ffff:10.0.0.1", true},   // one IPv4 address, written two ways
        {"10.0.0.1", "10.0.0.2", false},         // IPv4 addresses stay apart, mapped or not
        {"::ffff:10.0.0.1", "::ffff:10.0.0.2", false},
        {"::1", "::2", true},
        {"::1", "0.0.0.1", false},
    };
    for (const auto& k : cases) {
        auto a = clientKeyOf(k.a), b = clientKeyOf(k.b);
        ASSERT_TRUE(a && b) << k.a << " " << k.b;
        EXPECT_EQ(*a == *b, k.same) << k.a << " " << k.b;
    }
    // The whole address is kept where it must match exactly (a trusted proxy).
    EXPECT_NE(addressBytesOf("2001:db8::1"), addressBytesOf("2001:db8::2"));
    EXPECT_EQ(clientKey(*addressBytesOf("2001:db8::2")), *clientKeyOf("2001:db8::1"));
}

TEST(WebhostClientKey, AnEntryStaysWhileItHoldsUnreadBytes) {
    ClientTable table;
    const ClientKey key = *clientKeyOf("192.0.2.1");
    table.at(key).unread = 10;
    table.releaseIfUnused(key);
    EXPECT_EQ(table.size(), 1u);
    table.at(key).unread = 0;
    table.releaseIfUnused(key);
    EXPECT_EQ(table.size(), 0u);
}
