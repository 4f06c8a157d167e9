/*
 * Checks path translation, the clock, random hex text and the text that stands for a client. The
 * clock and the random source are shared by the whole process, so a test that replaces one puts
 * the real one back with nullptr before it ends. Later tests depend on that.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/os/client_address.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/random.h"

using namespace quellon::os;

TEST(Paths, DataPathsBecomeLocalPaths) {
    setenv("QUELLON_DRIVE_ROOT", "/srv/drives", 1);
    EXPECT_EQ(localPath("C:\\Apps\\Shop\\Logs\\a.log"), "/srv/drives/c/Apps/Shop/Logs/a.log");
    // A drive letter without a backslash after it still leads to the top of that drive's folder.
    EXPECT_EQ(localPath("d:temp\\x"), "/srv/drives/d/temp/x");
    EXPECT_EQ(localPath("Logs\\a.log"), "Logs/a.log");
    EXPECT_EQ(localPath("/var/x"), "/var/x");
    unsetenv("QUELLON_DRIVE_ROOT");
    EXPECT_EQ(expandPlaceholder("<QLAppPath>\\Logs\\<QLAppPath>", "<QLAppPath>", "C:\\A"), "C:\\A\\Logs\\C:\\A");
}

TEST(Clock, CanBeReplaced) {
    setenv("TZ", "UTC", 1);
    // The C library takes up the new TZ here; the half day expected below is right only in UTC.
    tzset();
    // 2000-03-15 12:00:00 UTC
    setClock([] { return Clock::from_time_t(953121600); });
    EXPECT_DOUBLE_EQ(timeOfDay(), 0.5);
    // 953121600 / 86400 is 11031.5 days since 1970, and 1970 itself is day 25569 of this count:
    // together 36600.5.
    EXPECT_DOUBLE_EQ(nowAsDate(), 36600.5);
    setClock(nullptr);
    EXPECT_GT(nowAsDate(), 40000.0);
}

// A wait with a deadline ends when the deadline comes by the system's clock, even a replaced one that
// moves without notifying anybody.
TEST(Clock, AWaitEndsAtItsDeadlineByTheSystemsClock) {
    std::atomic<int64_t> seconds{1000};
    setClock([&] { return Clock::time_point(std::chrono::seconds(seconds.load())); });
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        std::unique_lock lock(m);
        const Clock::time_point deadline = now() + std::chrono::seconds(60);
        while (now() < deadline) waitUntil(lock, cv, deadline);
        ended = true;
    });
    // The pause lets the waiter take its deadline, 1000 + 60, while the clock still stands at
    // 1000. Were the clock moved first, the deadline would be 1120 and the join would not return.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ended) << "the clock has not moved";
    seconds = 1060;
    waiter.join();
    EXPECT_TRUE(ended);

    // The replaced clock reads the local counter, so it must go before this scope ends.
    setClock(nullptr);
}

TEST(Random, HexOfTheBytesAskedAndNeverTheSameTwice) {
    const std::string a = quellon::os::randomHex(16), b = quellon::os::randomHex(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(quellon::os::randomHex(0), "");
}

TEST(Random, AnInterruptedCallIsMadeAgainAndAFailingSourceThrows) {
    int calls = 0;
    // The first two calls fail with EINTR and the third fills the buffer, hence three calls, and
    // two bytes of 0xAB give ABAB.
    setRandomSource([&](void* buffer, std::size_t length) -> ssize_t {
        if (++calls <= 2) {
            errno = EINTR;
            return -1;
        }
        std::memset(buffer, 0xAB, length);
        return static_cast<ssize_t>(length);
    });
    EXPECT_EQ(randomHex(2), "ABAB");
    EXPECT_EQ(calls, 3);
    setRandomSource([](void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    });
    EXPECT_THROW(randomHex(2), std::runtime_error);
    setRandomSource(nullptr);
    EXPECT_EQ(randomHex(2).size(), 4u);
}

TEST(ClientAddress, OneTextPerClientAnIpv6ClientBeingItsSlash64) {
    // The first four groups of an IPv6 address name the client, in lower case, while an IPv4
    // address mapped into IPv6 becomes plain IPv4. Text that is no address comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"::ffff:10.0.0.1", "10.0.0.1"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const auto& [address, client] : cases) EXPECT_EQ(clientOf(address), client) << address;
}
