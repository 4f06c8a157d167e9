// Failed logins slow down the next tries of the same name and from the same
// address, on the system's clock, which the tests move instead of waiting.
#include <gtest/gtest.h>

#include "demo/control/login_throttle.h"
#include "platform/os/clock.h"

namespace {

class MovedClock {
public:
    MovedClock() {
        quellon::os::setClock([this] { return now; });
    }
    ~MovedClock() { quellon::os::setClock({}); }
    void pass(int seconds) { now += std::chrono::seconds(seconds); }
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point() + std::chrono::hours(24 * 365 * 50);
};

}  // namespace

TEST(LoginThrottle, FiveFailuresOfANameInAMinutePauseItForAGrowingCappedTime) {
    MovedClock clock;
    LoginThrottle t;
    for (int i = 0; i < 4; ++i) {
        t.failed("admin", "10.0.0.1");
        EXPECT_EQ(t.pause("admin", "10.0.0.1"), 0) << i;
    }
    clock.pass(10);
    t.failed(" ADMIN ", "10.0.0.1");  // the same user however written
    EXPECT_EQ(t.pause("admin", "10.0.0.1"), 30);
    EXPECT_EQ(t.pause("admin", "10.0.0.2"), 30) << "another address does not help";
    EXPECT_EQ(t.pause("jdoe", "10.0.0.1"), 0) << "another user at that address may log in";
    clock.pass(29);
    EXPECT_EQ(t.pause("admin", "10.0.0.2"), 1);
    clock.pass(1);
    EXPECT_EQ(t.pause("admin", "10.0.0.1"), 0) << "a right password may be tried after the pause";

    // Failing on, each failure doubles the pause, up to a quarter of an hour.
    int64_t last = 30;
    for (int i = 0; i < 8; ++i) {
        t.failed("admin", "10.0.0.1");
        const int64_t p = t.pause("admin", "10.0.0.1");
        EXPECT_EQ(p, std::min<int64_t>(last * 2, 900)) << i;
        last = p;
    }
    // A right password ends the name's pause.
    t.succeeded("Admin");
    EXPECT_EQ(t.pause("admin", "10.0.0.2"), 0);
}

TEST(LoginThrottle, AnAddressTryingManyNamesIsPausedAfterTwentyFailures) {
    MovedClock clock;
    LoginThrottle t;
    for (int i = 0; i < 19; ++i) t.failed("user" + std::to_string(i), "10.0.0.9");
    EXPECT_EQ(t.pause("jdoe", "10.0.0.9"), 0);
    t.failed("user19", "10.0.0.9");
    EXPECT_EQ(t.pause("jdoe", "10.0.0.9"), 30);
    EXPECT_EQ(t.pause("jdoe", "10.0.0.8"), 0);
    // A right password of one name opens no way for the address to guess others'.
    t.succeeded("user3");
    EXPECT_EQ(t.pause("user4", "10.0.0.9"), 30);
}

TEST(LoginThrottle, FailuresFurtherApartThanTheWindowStartAfresh) {
    MovedClock clock;
    LoginThrottle t;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) t.failed("bob", "");
        EXPECT_EQ(t.pause("bob", ""), 0) << round;
        clock.pass(61);
    }
    // Only a pause that has not run out keeps a name's count beyond the window.
    for (int i = 0; i < 5; ++i) t.failed("bob", "");
    clock.pass(61);
    t.failed("bob", "");
    EXPECT_EQ(t.pause("bob", ""), 0);
}
