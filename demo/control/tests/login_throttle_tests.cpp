// Failed logins slow down the next tries of the same name and from the same
// address, and never those of a browser that logged in as that user before,
// on the system's clock, which the tests move instead of waiting.
#include <gtest/gtest.h>

#include "demo/control/login_throttle.h"
#include "platform/os/clock.h"

#include <atomic>
#include <thread>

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

// One step of a table: after `after` seconds, a try of name from address, wrong or
// right; `wait` is what admit answers (0: the try went to the ERP).
struct Step {
    int after;
    const char* name;
    const char* address;
    bool right;
    int64_t wait;
    const char* note;
};

void run(LoginThrottle& t, MovedClock& clock, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        clock.pass(s.after);
        const LoginThrottle::Try tr{s.name, s.address, {}};
        EXPECT_EQ(t.admit(tr), s.wait) << "step " << i << ": " << s.note;
        if (s.wait == 0 && s.right) t.succeeded(tr);
    }
}

}  // namespace

TEST(LoginThrottle, ANamesFailuresPauseItForATimeThatDoublesUpToItsCap) {
    MovedClock clock;
    LoginThrottle t;
    run(t, clock,
        {{0, "admin", "10.0.0.1", false, 0, "1st failure"},
         {5, "admin", "10.0.0.1", false, 0, "2nd"},
         {5, "admin", "10.0.0.1", false, 0, "3rd"},
         {5, "admin", "10.0.0.1", false, 0, "4th"},
         {5, " ADMIN ", "10.0.0.1", false, 0, "5th, the same user however written"},
         {0, "admin", "10.0.0.2", false, 30, "another address does not help"},
         {0, "jdoe", "10.0.0.1", true, 0, "another user at that address may log in"},
         {29, "admin", "10.0.0.1", true, 1, "a second left"},
         {1, "admin", "10.0.0.1", false, 0, "the pause is over: a 6th failure"},
         {0, "admin", "10.0.0.1", false, 60, "twice as long"},
         {60, "admin", "10.0.0.1", false, 0, "7th"},
         {0, "admin", "10.0.0.1", false, 120, ""},
         {120, "admin", "10.0.0.1", false, 0, "8th"},
         {240, "admin", "10.0.0.1", false, 0, "9th"},
         {0, "admin", "10.0.0.1", false, 480, ""},
         {480, "admin", "10.0.0.1", false, 0, "10th"},
         {0, "admin", "10.0.0.1", false, 900, "never beyond the cap"},
         {900, "admin", "10.0.0.1", true, 0, "the right password after the pause"},
         {0, "admin", "10.0.0.1", false, 0, "it ended the pause: a fresh count"}});
}

TEST(LoginThrottle, AGuesserWhoWaitsEachPauseOutMeetsTheLongestOneAndFailuresAreForgottenOnlyAfterAQuietTime) {
    MovedClock clock;
    LoginThrottle t;
    // Five wrong passwords every 61 seconds, all day long.
    int guesses = 0, longest = 0;
    for (int minute = 0; minute < 24 * 60; ++minute) {
        for (int i = 0; i < 5; ++i) {
            const int64_t wait = t.admit({"admin", "10.0.0.1", {}});
            guesses += wait == 0;
            longest = std::max<int>(longest, static_cast<int>(wait));
        }
        clock.pass(61);
    }
    EXPECT_EQ(longest, 900);
    EXPECT_LE(guesses, 5 + 24 * 4 + 10) << "about one guess per longest pause";

    // Quiet for as long as the cap: the name starts afresh; a moment less, and it does not.
    LoginThrottle q;
    for (int i = 0; i < 4; ++i) q.admit({"bob", "", {}});
    clock.pass(900);
    EXPECT_EQ(q.admit({"bob", "", {}}), 0);
    EXPECT_EQ(q.admit({"bob", "", {}}), 30) << "five failures, each within the quiet time of the one before";
    clock.pass(30 + 901);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q.admit({"bob", "", {}}), 0) << i;
}

TEST(LoginThrottle, TriesSentAtOnceAreCountedAsTheyComeAndOnlyAnsweredOnesCount) {
    MovedClock clock;
    LoginThrottle t;
    int admitted = 0;
    for (int i = 0; i < 40; ++i) admitted += t.admit({"dora", "10.0.0.7", {}}) == 0;
    EXPECT_EQ(admitted, 5);
    EXPECT_EQ(t.admit({"dora", "10.0.0.7", {}}), 30) << "the refused ones count nothing";

    // A try the ERP could not answer is no failure; a right one takes its count back at the address too.
    LoginThrottle u;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(u.admit({"alice", "10.0.0.8", {}}), 0) << i;
        u.unanswered({"alice", "10.0.0.8", {}});
    }
    for (int i = 0; i < 19; ++i) ASSERT_EQ(u.admit({"user" + std::to_string(i), "10.0.0.8", {}}), 0) << i;
    EXPECT_EQ(u.admit({"bob", "10.0.0.8", {}}), 0);
    u.succeeded({"bob", "10.0.0.8", {}});
    EXPECT_EQ(u.admit({"carl", "10.0.0.8", {}}), 0) << "bob's right password was not the address's 20th failure";
    EXPECT_EQ(u.admit({"carl", "10.0.0.8", {}}), 30);
}

// A login as the page takes it: one try of a name at a time, from the check to the count of the ERP's answer.
TEST(LoginThrottle, ABurstOnThreadsIsCountedAsItComesWhileClerksSharingANameAllLogIn) {
    MovedClock clock;
    LoginThrottle t;
    std::atomic<int> admitted{0};
    auto tryOnce = [&](const std::string& name, const std::string& address, bool right) {
        std::unique_lock one = t.oneAtATime(name);
        const LoginThrottle::Try attempt{name, address, {}};
        if (t.admit(attempt) != 0) return;
        ++admitted;
        t.unanswered(attempt);
        std::this_thread::yield();  // the ERP is asked
        if (right) t.succeeded(attempt);
        else t.failed(attempt);
    };
    auto burst = [&](int n, const std::string& name, bool right) {
        admitted = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back(tryOnce, name, "10.0.0." + std::to_string(i % 200), right);
        for (std::thread& th : threads) th.join();
        return admitted.load();
    };
    EXPECT_EQ(burst(40, "dora", false), 5) << "every try met the failures of the tries before it";
    EXPECT_EQ(burst(32, "admin", true), 32) << "right passwords hold nobody back";
}

TEST(LoginThrottle, ABrowserThatLoggedInBeforeIsHeldBackOnlyByItsOwnFailures) {
    MovedClock clock;
    LoginThrottle t;
    ASSERT_EQ(t.admit({"admin", "10.0.0.1", {}}), 0);
    std::string device = t.succeeded({"admin", "10.0.0.1", {}});
    EXPECT_TRUE(t.trusted(device, "Admin"));
    EXPECT_FALSE(t.trusted(device, "jdoe")) << "a device cookie is its user's only";
    std::string forged = device;
    forged.back() = forged.back() == '0' ? '1' : '0';
    EXPECT_FALSE(t.trusted(forged, "admin"));
    EXPECT_FALSE(LoginThrottle().trusted(device, "admin")) << "another throttle's secret";

    // A guesser from elsewhere fails on admin, waits each pause out and fails again, for five
    // minutes; and twenty failures from the office's address lock out its clients without a cookie.
    // The real admin, whose browser logged in before, gets in at every try.
    int refusedAdmin = 0;
    for (int second = 0; second < 300; second += 15) {
        t.admit({"admin", "10.6.6.6", {}});
        if (t.admit({"admin", "10.0.0.1", device}) == 0) device = t.succeeded({"admin", "10.0.0.1", device});
        else ++refusedAdmin;
        t.admit({"someone" + std::to_string(second), "10.0.0.1", {}});
        clock.pass(15);
    }
    EXPECT_EQ(refusedAdmin, 0);
    EXPECT_GT(t.admit({"admin", "10.0.0.1", {}}), 0) << "a client without the cookie is held as the guesser is";
    EXPECT_GT(t.admit({"jdoe", "10.0.0.1", {}}), 0) << "and the office's address is held";
    EXPECT_EQ(t.admit({"jdoe", "10.0.0.1", forged}), t.admit({"jdoe", "10.0.0.1", {}})) << "a forged cookie is none";

    // The device's own failures pause it, and only it.
    LoginThrottle d;
    d.admit({"bob", "", {}});
    const std::string bobs = d.succeeded({"bob", "", {}});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.admit({"bob", "", bobs}), 0) << i;
    EXPECT_EQ(d.admit({"bob", "", bobs}), 30);
    EXPECT_EQ(d.admit({"bob", "", {}}), 0) << "a device's failures are not the name's";
    EXPECT_FALSE(d.succeeded({"bob", "", {}}).empty());
    EXPECT_EQ(d.admit({"bob", "", bobs}), 30) << "another browser's login does not end this one's pause";
}

TEST(LoginThrottle, EachApplicationHasItsOwnNamesAndTheTableStaysBounded) {
    MovedClock clock;
    LoginThrottle& shop = LoginThrottle::of("ShopOfThisTest");
    LoginThrottle& office = LoginThrottle::of("OfficeOfThisTest");
    EXPECT_EQ(&shop, &LoginThrottle::of("shopofthistest"));
    for (int i = 0; i < 5; ++i) shop.admit({"dora", "10.0.0.3", {}});
    EXPECT_EQ(shop.admit({"dora", "10.0.0.3", {}}), 30);
    EXPECT_EQ(office.admit({"dora", "10.0.0.3", {}}), 0);

    // Rotating addresses and names keep at most keysKept records of each kind, and the name
    // under a pause keeps it: the addresses' records are not the names'.
    LoginThrottle::Limits small;
    small.keysKept = 8;
    LoginThrottle t(small);
    for (int i = 0; i < 5; ++i) t.admit({"admin", "10.1.0.1", {}});
    for (int i = 0; i < 1000; ++i) t.admit({"admin", "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250), {}});
    EXPECT_LE(t.keys(), 2 * small.keysKept);
    EXPECT_GT(t.admit({"admin", "10.3.0.1", {}}), 0);
}
