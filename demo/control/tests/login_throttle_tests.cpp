// Failed logins slow down the next tries of the same name and from the same
// address, and never those of a browser that logged in as that user before,
// on the steady clock, which the tests move instead of waiting.
#include <gtest/gtest.h>

#include "demo/control/failure_table.h"
#include "demo/control/login_throttle.h"
#include "demo/control/throttle_file.h"
#include "platform/os/clock.h"
#include "platform/rpc/tests/private_runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class MovedClock {
public:
    MovedClock() {
        quellon::os::setClock([this] { return now.load(); });
    }
    ~MovedClock() { quellon::os::setClock({}); }
    void pass(int seconds) { now = now.load() + std::chrono::seconds(seconds); }
    std::atomic<std::chrono::system_clock::time_point> now{std::chrono::system_clock::time_point() + std::chrono::hours(24 * 365 * 50)};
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

// A try with a wrong password: what admit answered (0: it went to the ERP and failed).
int64_t wrong(LoginThrottle& t, const LoginThrottle::Try& tr) {
    LoginThrottle::Admission a = t.admit(tr);
    if (a.wait() == 0) a.failed();
    return a.wait();
}

// A try with the right password: the device cookie given, empty when refused.
std::string right(LoginThrottle& t, const LoginThrottle::Try& tr) { return t.admit(tr).succeeded(); }

// Made-up names (prefix and a number), as many as a full table holds and more unless told, each failing
// failuresEach times from no known client.
void madeUpNames(LoginThrottle& t, const std::string& prefix, int failuresEach, size_t count = LoginThrottle::Limits{}.keysKept + 64) {
    for (size_t n = 0; n < count; ++n)
        for (int i = 0; i < failuresEach; ++i) wrong(t, {prefix + std::to_string(n), "", {}});
}

std::string clientNo(size_t n) { return "10." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1"; }

// The regular files below folder, each with its mode.
std::vector<std::pair<std::filesystem::path, mode_t>> filesIn(const std::filesystem::path& folder) {
    std::vector<std::pair<std::filesystem::path, mode_t>> found;
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st{};
        if (file.is_regular_file() && ::stat(file.path().c_str(), &st) == 0) found.emplace_back(file.path(), st.st_mode & 0777);
    }
    return found;
}

// The file of the runtime folder that keeps the login throttles' counts, the one there is.
std::filesystem::path throttleFileIn(const std::filesystem::path& runtime) {
    return std::filesystem::directory_iterator(runtime / "login-throttle")->path();
}

// A throttle made anew from the runtime folder, as a server started again makes it.
std::unique_ptr<LoginThrottle> keptFor(const std::string& application) {
    return std::make_unique<LoginThrottle>(LoginThrottle::Limits{}, LoginThrottle::deviceKey(application), application);
}

void run(LoginThrottle& t, MovedClock& clock, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        clock.pass(s.after);
        const LoginThrottle::Try tr{s.name, s.address, {}};
        LoginThrottle::Admission a = t.admit(tr);
        EXPECT_EQ(a.wait(), s.wait) << "step " << i << ": " << s.note;
        if (s.right) a.succeeded();
        else a.failed();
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
            const int64_t wait = wrong(t, {"admin", "10.0.0.1", {}});
            guesses += wait == 0;
            longest = std::max<int>(longest, static_cast<int>(wait));
        }
        clock.pass(61);
    }
    EXPECT_EQ(longest, 900);
    EXPECT_LE(guesses, 5 + 24 * 4 + 10) << "about one guess per longest pause";

    // Quiet for as long as the cap: the name starts afresh; a moment less, and it does not.
    LoginThrottle q;
    for (int i = 0; i < 4; ++i) wrong(q, {"bob", "", {}});
    clock.pass(900);
    EXPECT_EQ(wrong(q, {"bob", "", {}}), 0);
    EXPECT_EQ(wrong(q, {"bob", "", {}}), 30) << "five failures, each within the quiet time of the one before";
    clock.pass(30 + 901);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wrong(q, {"bob", "", {}}), 0) << i;
}

TEST(LoginThrottle, OnlyWrongPasswordsCountAndARightOneTakesNothingOfTheAddresssOtherFailures) {
    MovedClock clock;
    LoginThrottle t;
    int admitted = 0;
    for (int i = 0; i < 40; ++i) admitted += wrong(t, {"dora", "10.0.0.7", {}}) == 0;
    EXPECT_EQ(admitted, 5);
    EXPECT_EQ(t.admit({"dora", "10.0.0.7", {}}).wait(), 30) << "the refused ones count nothing";

    // Tries the ERP could not answer are no failures.
    LoginThrottle u;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(u.admit({"alice", "10.0.0.8", {}}).wait(), 0) << i;
    EXPECT_TRUE(right(u, {"alice", "10.0.0.8", {}}).size() > 0);

    // A wrong password for another name, then a right one for one's own, again and again: the
    // address meets its pause at its 20th failure all the same.
    int guesses = 0;
    for (int i = 0; i < 100 && wrong(u, {"user" + std::to_string(i), "10.0.0.8", {}}) == 0; ++i) {
        ++guesses;
        if (i < 19) {
            EXPECT_FALSE(right(u, {"jdoe", "10.0.0.8", {}}).empty()) << i;
        }
    }
    EXPECT_EQ(guesses, 20);
    EXPECT_EQ(u.admit({"jdoe", "10.0.0.8", {}}).wait(), 30) << "the address is paused for everyone without a device cookie";
}

// Addresses count by client: an IPv6 subscriber picks from his whole /64 at will.
TEST(LoginThrottle, AnIpv6ClientIsItsSlash64) {
    MovedClock clock;
    LoginThrottle t;
    for (int i = 1; i <= 20; ++i) ASSERT_EQ(wrong(t, {"u" + std::to_string(i), "2001:db8:1:2::" + std::to_string(i), {}}), 0);
    EXPECT_EQ(t.admit({"v", "2001:db8:1:2:ffff::99", {}}).wait(), 30);
    EXPECT_EQ(t.admit({"v", "2001:db8:1:3::1", {}}).wait(), 0) << "the next /64 is another client";
}

// A login as the page takes it: no lock is held while the ERP is asked, and the count stays exact.
TEST(LoginThrottle, ABurstOnThreadsIsCountedAsItComesWhileClerksSharingANameAllLogIn) {
    MovedClock clock;
    LoginThrottle t;
    std::atomic<int> admitted{0};
    auto tryOnce = [&](const std::string& name, const std::string& address, bool right) {
        LoginThrottle::Admission a = t.admit({name, address, {}});
        if (a.wait() != 0) return;
        ++admitted;
        std::this_thread::yield();  // the ERP is asked
        if (right) a.succeeded();
        else a.failed();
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

    // While the ERP takes its time over one try, every other name goes on, and so does the same
    // name while its answer could not matter.
    LoginThrottle::Admission slow = t.admit({"slow", "10.0.1.1", {}});
    ASSERT_EQ(slow.wait(), 0);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(wrong(t, {"name" + std::to_string(i), "10.0.2." + std::to_string(i), {}}), 0);
    EXPECT_FALSE(right(t, {"slow", "10.0.1.2", {}}).empty());
    slow.failed();
}

TEST(LoginThrottle, ABrowserThatLoggedInBeforeIsHeldBackOnlyByItsOwnFailures) {
    MovedClock clock;
    LoginThrottle t;
    std::string device = right(t, {"admin", "10.0.0.1", {}});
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
        wrong(t, {"admin", "10.6.6.6", {}});
        if (LoginThrottle::Admission a = t.admit({"admin", "10.0.0.1", device}); a.wait() == 0) device = a.succeeded();
        else ++refusedAdmin;
        wrong(t, {"someone" + std::to_string(second), "10.0.0.1", {}});
        clock.pass(15);
    }
    EXPECT_EQ(refusedAdmin, 0);
    EXPECT_GT(t.admit({"admin", "10.0.0.1", {}}).wait(), 0) << "a client without the cookie is held as the guesser is";
    EXPECT_GT(t.admit({"jdoe", "10.0.0.1", {}}).wait(), 0) << "and the office's address is held";
    EXPECT_EQ(t.admit({"jdoe", "10.0.0.1", forged}).wait(), t.admit({"jdoe", "10.0.0.1", {}}).wait()) << "a forged cookie is none";

    // The device's own failures pause it, and only it.
    LoginThrottle d;
    const std::string bobs = right(d, {"bob", "", {}});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wrong(d, {"bob", "", bobs}), 0) << i;
    EXPECT_EQ(d.admit({"bob", "", bobs}).wait(), 30);
    EXPECT_FALSE(right(d, {"bob", "", {}}).empty()) << "a device's failures are not the name's";
    EXPECT_EQ(d.admit({"bob", "", bobs}).wait(), 30) << "another browser's login does not end this one's pause";
}

TEST(LoginThrottle, EachApplicationHasItsOwnNamesAndTheTableStaysBounded) {
    MovedClock clock;
    PrivateRuntimeDir folder("throttle-of");
    LoginThrottle& shop = LoginThrottle::of("ShopOfThisTest");
    LoginThrottle& office = LoginThrottle::of("OfficeOfThisTest");
    EXPECT_EQ(&shop, &LoginThrottle::of("shopofthistest"));
    for (int i = 0; i < 5; ++i) wrong(shop, {"dora", "10.0.0.3", {}});
    EXPECT_EQ(shop.admit({"dora", "10.0.0.3", {}}).wait(), 30);
    EXPECT_EQ(office.admit({"dora", "10.0.0.3", {}}).wait(), 0);

    // Rotating addresses and names keep at most keysKept records of each kind, and the name
    // under a pause keeps it: the addresses' records are not the names'.
    LoginThrottle::Limits small;
    small.keysKept = 8;
    LoginThrottle t(small);
    for (int i = 0; i < 5; ++i) wrong(t, {"admin", "10.1.0.1", {}});
    for (int i = 0; i < 1000; ++i) wrong(t, {"admin", "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250), {}});
    EXPECT_LE(t.keys(), 2 * small.keysKept);
    EXPECT_GT(t.admit({"admin", "10.3.0.1", {}}).wait(), 0);

    // Made-up names by the thousand, from many addresses, never flush a name in its pause: the
    // records out of their pause make room.
    for (int i = 0; i < 4000; ++i) wrong(t, {"junk" + std::to_string(i), "10.4." + std::to_string(i / 250) + "." + std::to_string(i % 250), {}});
    EXPECT_LE(t.keys(), 3 * small.keysKept);
    EXPECT_EQ(t.admit({"admin", "10.5.0.1", {}}).wait(), 30) << "admin's pause is whole";
}

// With the table's real bound: a record that makes room forgets nothing, and a full table turns
// nobody away.
TEST(LoginThrottle, MadeUpNamesByTheThousandMakeNoNameForgetItsFailures) {
    MovedClock clock;
    LoginThrottle t;
    // Four guesses at admin, one short of his pause, then a full table of made-up names; again and again.
    int admitted = 0;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 4; ++i) admitted += wrong(t, {"admin", "", {}}) == 0;
        clock.pass(1);
        madeUpNames(t, "junk" + std::to_string(round) + "-", 1);
    }
    EXPECT_EQ(admitted, 5) << "his 5th failure paused him";
    EXPECT_EQ(t.keys(), LoginThrottle::Limits{}.keysKept);
}

// With the real bounds: made-up names and clients failing at 200 a second, each as often as its pause
// allows, for longer than the quiet time, fill the records and the table of those that made room many
// times over. A name or a client that has not failed reads none of their failures: it is let in, and one
// wrong password pauses neither.
TEST(LoginThrottle, AFloodOfPausedKeysNeverHoldsBackANameOrAClientThatHasNotFailed) {
    MovedClock clock;
    LoginThrottle t;
    size_t name = 0;
    for (int second = 0; second < 1200; ++second) {
        clock.pass(1);
        // 40 names a second, five failures each (paused), four names from each client (paused at twenty).
        for (int i = 0; i < 40; ++i, ++name)
            for (int f = 0; f < 5; ++f) ASSERT_EQ(wrong(t, {"junk" + std::to_string(name), clientNo(name / 4), {}}), 0);
    }
    ASSERT_EQ(t.admit({"junk" + std::to_string(name - 1), "", {}}).wait(), 30) << "the flood is paused";
    ASSERT_EQ(t.admit({"anyone", clientNo((name - 1) / 4), {}}).wait(), 30);
    int namesHeld = 0, namesPausedByOne = 0, clientsHeld = 0, clientsPausedByOne = 0;
    for (int n = 0; n < 2000; ++n) {
        const std::string fresh = "user" + std::to_string(n);
        const std::string client = "172.16." + std::to_string(n / 250) + "." + std::to_string(n % 250);
        if (t.admit({fresh, "", {}}).wait() > 0) ++namesHeld;
        if (t.admit({"nobody", client, {}}).wait() > 0) ++clientsHeld;
        wrong(t, {fresh, client, {}});
        if (t.admit({fresh, "", {}}).wait() > 0) ++namesPausedByOne;
        if (t.admit({"nobody", client, {}}).wait() > 0) ++clientsPausedByOne;
    }
    EXPECT_EQ(namesHeld, 0);
    EXPECT_EQ(namesPausedByOne, 0);
    EXPECT_EQ(clientsHeld, 0);
    EXPECT_EQ(clientsPausedByOne, 0);
}

// With the real bounds: names paused by five wrong passwords each, then, once their pause has ended,
// 40,000 one-failure posts of made-up names from 2,100 clients (none paused), which fill the records
// and the table of those that made room: every name keeps its count, so its next wrong password
// pauses it again, for twice as long.
TEST(LoginThrottle, AFloodOfOneFailureNamesLeavesEveryPausedNameItsCount) {
    MovedClock clock;
    LoginThrottle t;
    std::vector<std::string> names{"jdoe"};
    for (int i = 0; i < 24; ++i) names.push_back("clerk" + std::to_string(i));
    for (const std::string& name : names)
        for (int f = 0; f < 5; ++f) ASSERT_EQ(wrong(t, {name, "", {}}), 0);
    ASSERT_EQ(t.admit({"jdoe", "", {}}).wait(), 30);
    clock.pass(31);
    for (size_t n = 0; n < 40000; ++n) {
        if (n % 400 == 0) clock.pass(1);
        ASSERT_EQ(wrong(t, {"made-up" + std::to_string(n), clientNo(n % 2100), {}}), 0) << n;
    }
    int keptTheirCount = 0;
    for (const std::string& name : names) {
        EXPECT_EQ(wrong(t, {name, "", {}}), 0) << name << ": out of its pause";
        keptTheirCount += t.admit({name, "", {}}).wait() == 60;
    }
    EXPECT_EQ(keptTheirCount, static_cast<int>(names.size())) << "a 6th failure pauses each for twice as long";
}

TEST(LoginThrottle, ATableWhoseEveryRecordIsPausedLetsInANameAndAClientThatNeverFailed) {
    MovedClock clock;
    LoginThrottle t;
    const size_t kept = LoginThrottle::Limits{}.keysKept;
    // Every client of the table paused by names that fail once, then every name of the table paused.
    for (size_t a = 0; a < kept; ++a)
        for (int i = 0; i < 20; ++i) wrong(t, {"once" + std::to_string(a) + "-" + std::to_string(i), clientNo(a), {}});
    madeUpNames(t, "paused", 5, kept);
    ASSERT_EQ(t.keys(), 2 * kept);
    ASSERT_EQ(t.admit({"paused0", "", {}}).wait(), 30);
    ASSERT_EQ(t.admit({"anyone", clientNo(0), {}}).wait(), 30);

    EXPECT_EQ(wrong(t, {"jdoe", "10.200.0.1", {}}), 0);
    EXPECT_EQ(t.keys(), 2 * kept);
    EXPECT_EQ(t.admit({"paused0", "", {}}).wait(), 30) << "the name that made room keeps its pause";
    EXPECT_EQ(t.admit({"anyone", clientNo(0), {}}).wait(), 30) << "and so does the client";
}

TEST(LoginThrottle, ANameThatMadeRoomInItsPauseComesBackInIt) {
    MovedClock clock;
    LoginThrottle t;
    for (int i = 0; i < 5; ++i) wrong(t, {"admin", "", {}});
    clock.pass(10);
    madeUpNames(t, "paused", 5);  // each paused beyond admin's pause: his record is the first to make room
    EXPECT_EQ(t.admit({"admin", "", {}}).wait(), 20);
    clock.pass(20);
    EXPECT_EQ(wrong(t, {"admin", "", {}}), 0);
    EXPECT_EQ(t.admit({"admin", "", {}}).wait(), 60) << "a 6th failure: twice as long";
}

// A right password ends a name's count, also the one it left when it made room.
TEST(LoginThrottle, ARightPasswordEndsTheCountANameLeftWhenItMadeRoom) {
    MovedClock clock;
    LoginThrottle t;
    const LoginThrottle::Try jdoe{"jdoe", "", {}};
    for (int i = 0; i < 4; ++i) wrong(t, jdoe);
    clock.pass(1);
    madeUpNames(t, "junk", 1);
    EXPECT_FALSE(right(t, jdoe).empty());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wrong(t, jdoe), 0) << "a fresh count " << i;
    EXPECT_EQ(t.admit(jdoe).wait(), 30);
}

// What a name left when it made room is forgotten exactly when its record would have been.
TEST(LoginThrottle, ANameThatMadeRoomIsForgivenAsItsRecordWouldBe) {
    for (const bool makesRoom : {false, true}) {
        SCOPED_TRACE(makesRoom ? "its record made room" : "its record stayed");
        MovedClock clock;
        LoginThrottle t;
        int round = 0;
        auto makeRoom = [&] {
            if (makesRoom) madeUpNames(t, "junk" + std::to_string(++round) + "-", 1);
        };
        const LoginThrottle::Try bob{"bob", "", {}};
        for (int i = 0; i < 4; ++i) wrong(t, bob);
        makeRoom();
        clock.pass(900);
        EXPECT_EQ(wrong(t, bob), 0);
        EXPECT_EQ(t.admit(bob).wait(), 30) << "the quiet time had not passed: a 5th failure";
        clock.pass(30);
        makeRoom();
        clock.pass(900);
        EXPECT_EQ(wrong(t, bob), 0);
        EXPECT_EQ(t.admit(bob).wait(), 60) << "nor after the pause: a 6th";
        clock.pass(60);
        makeRoom();
        clock.pass(901);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(wrong(t, bob), 0) << "forgiven: a fresh count " << i;
        EXPECT_EQ(t.admit(bob).wait(), 30);
    }
}

// A try that waits for the answer of a try of its name at the ERP waits no longer than answersWait
// by the system's clock: then it is refused as if that try had failed.
TEST(LoginThrottle, ATryWaitsForTheAnswersItsFateHangsOnOnlyUntilADeadline) {
    MovedClock clock;
    LoginThrottle t;
    for (int i = 0; i < 4; ++i) wrong(t, {"admin", "10.0.0.1", {}});
    LoginThrottle::Admission atTheErp = t.admit({"admin", "10.0.0.2", {}});
    ASSERT_EQ(atTheErp.wait(), 0);
    std::atomic<int64_t> waited{-1};
    std::atomic<bool> late{false};
    std::thread next([&] {
        LoginThrottle::Admission a = t.admit({"admin", "10.0.0.3", {}});
        late = a.late();
        waited = a.wait();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waited, -1) << "its fate hangs on the answer";
    clock.pass(static_cast<int>(LoginThrottle::Limits{}.answersWait.count()) - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waited, -1) << "a moment before the deadline";
    clock.pass(1);
    for (int ms = 0; ms < 2000 && waited == -1; ms += 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(waited, 30) << "refused at the deadline, as if the try at the ERP had failed";
    EXPECT_TRUE(late) << "refused for the ERP's late answer, which the page tells as such";
    atTheErp.succeeded();
    next.join();
    EXPECT_EQ(t.admit({"admin", "10.0.0.3", {}}).wait(), 0) << "the refusal counted nothing";
    for (int i = 0; i < 5; ++i) wrong(t, {"admin", "10.0.0.1", {}});
    const LoginThrottle::Admission paused = t.admit({"admin", "10.0.0.3", {}});
    EXPECT_EQ(paused.wait(), 30);
    EXPECT_FALSE(paused.late()) << "a pause of the name's own failures";
}

// The key that signs device cookies outlives the process: a restarted server knows the browsers
// that logged in before, and only the server's own user can read the key.
TEST(LoginThrottle, TheDeviceKeyIsKeptInTheRuntimeFolderForTheServerAlone) {
    PrivateRuntimeDir folder("throttle");
    const std::string key = LoginThrottle::deviceKey("Shop");
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(LoginThrottle::deviceKey("shop"), key);
    EXPECT_NE(LoginThrottle::deviceKey("Office"), key);
    for (const auto& [file, mode] : filesIn(folder.path)) EXPECT_EQ(mode, 0600u) << file;
    const std::string device = right(*std::make_unique<LoginThrottle>(LoginThrottle::Limits{}, key), {"admin", "10.0.0.1", {}});
    LoginThrottle restarted(LoginThrottle::Limits{}, LoginThrottle::deviceKey("SHOP"));
    EXPECT_TRUE(restarted.trusted(device, "admin"));
}

// Servers that start at one moment make the key together: each ends with the one key kept.
TEST(LoginThrottle, ServersThatMakeTheDeviceKeyAtOnceAllKeepTheSameOne) {
    for (int round = 0; round < 50; ++round) {
        PrivateRuntimeDir folder("throttle-race");
        std::atomic<bool> go{false};
        std::vector<std::string> keys(6);
        std::vector<std::thread> servers;
        for (std::string& key : keys)
            servers.emplace_back([&go, &key] {
                while (!go) std::this_thread::yield();
                key = LoginThrottle::deviceKey("Race");
            });
        go = true;
        for (std::thread& s : servers) s.join();
        for (const std::string& key : keys) ASSERT_EQ(key, keys[0]) << "round " << round;
        ASSERT_EQ(keys[0].size(), 64u);
        ASSERT_EQ(filesIn(folder.path).size(), 1u) << "no draft is left behind";
    }
}

// A server started again goes on with every count and pause of the one before: jdoe's pause holds
// for what it had left and his count goes on, whether his record was still kept or had made room
// for made-up names; so do a client's and a browser's, each application's its own.
TEST(LoginThrottle, CountsAndPausesOutliveTheThrottleInTheRuntimeFolder) {
    for (const bool madeRoom : {false, true}) {
        SCOPED_TRACE(madeRoom ? "his record made room" : "his record was kept");
        MovedClock clock;
        PrivateRuntimeDir folder("throttle-kept");
        std::string bobs;
        {
            auto office = keptFor("Backoffice");
            bobs = right(*office, {"bob", "", {}});
            for (int i = 0; i < 5; ++i) ASSERT_EQ(wrong(*office, {"jdoe", "", {}}), 0) << i;
            for (int i = 0; i < 5; ++i) ASSERT_EQ(wrong(*office, {"bob", "", bobs}), 0) << i;
            for (int i = 0; i < 20; ++i) ASSERT_EQ(wrong(*office, {"u" + std::to_string(i), "10.0.0.9", {}}), 0) << i;
            clock.pass(5);
            if (madeRoom) madeUpNames(*office, "paused", 5);  // each paused beyond jdoe: his record makes room
            ASSERT_EQ(office->admit({"jdoe", "", {}}).wait(), 25);
        }  // the server ends
        clock.pass(5);
        auto office = keptFor("Backoffice");
        EXPECT_EQ(office->admit({"jdoe", "", {}}).wait(), 20) << "his pause holds for what it had left";
        EXPECT_EQ(office->admit({"anyone", "10.0.0.9", {}}).wait(), 20) << "and so does his client's";
        EXPECT_EQ(office->admit({"bob", "", bobs}).wait(), 20) << "and bob's browser's";
        EXPECT_EQ(office->admit({"jdoe", "10.0.0.1", {}}).wait(), 20);
        EXPECT_EQ(keptFor("Shop")->admit({"jdoe", "", {}}).wait(), 0) << "the shop counts its own";
        clock.pass(20);
        EXPECT_EQ(wrong(*office, {"jdoe", "", {}}), 0);
        EXPECT_EQ(office->admit({"jdoe", "", {}}).wait(), 60) << "his count goes on: a 6th failure, twice as long";
        office.reset();
        EXPECT_EQ(keptFor("backoffice")->admit({"JDOE", "", {}}).wait(), 60) << "and outlives this one too";
        for (const auto& [file, mode] : filesIn(folder.path)) EXPECT_EQ(mode, 0600u) << file;
        EXPECT_EQ(std::filesystem::status(folder.path / "login-throttle").permissions(), std::filesystem::perms::owner_all);
    }
}

// The file is as large as the tables, however many keys fail; a second process of the same
// application keeps its counts in memory, and the one after the first goes on from the file.
TEST(LoginThrottle, TheFileIsOfAFixedSizeAndOneProcessKeepsItAtATime) {
    MovedClock clock;
    PrivateRuntimeDir folder("throttle-size");
    auto first = keptFor("Shop");
    const std::filesystem::path file = throttleFileIn(folder.path);
    const auto size = std::filesystem::file_size(file);
    EXPECT_LT(size, 2u << 20);
    for (int i = 0; i < 5; ++i) wrong(*first, {"dora", "", {}});
    {
        auto second = keptFor("Shop");
        EXPECT_EQ(second->admit({"dora", "", {}}).wait(), 0) << "its own memory";
        for (int i = 0; i < 5; ++i) wrong(*second, {"alice", "", {}});
    }
    madeUpNames(*first, "junk", 3, 3 * LoginThrottle::Limits{}.keysKept);
    EXPECT_EQ(std::filesystem::file_size(file), size);
    first.reset();
    auto next = keptFor("Shop");
    EXPECT_EQ(next->admit({"dora", "", {}}).wait(), 30);
    EXPECT_EQ(next->admit({"alice", "", {}}).wait(), 0) << "the second process's counts ended with it";
}

// Whatever the file holds, a throttle starts: a file cut short, of another layout, a link or a folder in
// its place is made afresh, as if it had been lost; bytes that make no sense give no count below none.
TEST(LoginThrottle, ACorruptOrForeignFileIsMadeAfreshAndNeverGrantsAFreshCountBeyondLosingIt) {
    MovedClock clock;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;
    } cases[] = {
        {"cut short", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 1000); }},
        {"grown", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, std::filesystem::file_size(f) + 1); }},
        {"a link",
         [](const std::filesystem::path& f) {
             std::filesystem::remove(f);
             std::filesystem::create_symlink("/etc/passwd", f);
         }},
        {"a folder",
         [](const std::filesystem::path& f) {
             std::filesystem::remove(f);
             std::filesystem::create_directory(f);
         }},
        {"every byte after its first page 0xff",
         [](const std::filesystem::path& f) {
             std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
             io.seekp(4096);
             const std::string junk(std::filesystem::file_size(f) - 4096, '\xff');
             io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         }},
        {"open to others", [](const std::filesystem::path& f) { std::filesystem::permissions(f, std::filesystem::perms::all); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateRuntimeDir folder("throttle-spoilt");
        keptFor("Shop").reset();
        const std::filesystem::path file = throttleFileIn(folder.path);
        const auto size = std::filesystem::file_size(file);
        c.spoil(file);
        auto t = keptFor("Shop");
        for (int i = 0; i < 5; ++i) EXPECT_EQ(wrong(*t, {"dora", "10.0.0.1", {}}), 0) << i;
        EXPECT_EQ(t->admit({"dora", "10.0.0.2", {}}).wait(), 30) << "five failures pause her, as in a new file";
        EXPECT_EQ(t->admit({"alice", "10.0.0.2", {}}).wait(), 0);
        t.reset();
        ASSERT_EQ(throttleFileIn(folder.path), file);
        EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(std::filesystem::file_size(file), size);
        EXPECT_EQ(keptFor("Shop")->admit({"dora", "", {}}).wait(), 30) << "kept again";
    }
}

// The times of the file are the steady clock's, which goes on within one boot of the machine; after a
// reboot they move by the wall-clock time that passed, none when the wall clock went back.
TEST(LoginThrottle, AfterARebootTheKeptTimesMoveByTheWallClockNeverBeyondWhatWasLeft) {
    using Moment = ThrottleFile::Moment;
    struct Case {
        Moment written, now;
        int64_t shift;
        const char* note;
    } cases[] = {
        {{"boot-a", 5000, 1'700'000'000}, {"boot-a", 5100, 1'600'000'000}, 0, "one boot: the steady clock alone, whatever the wall clock did"},
        {{"boot-a", 5000, 1'700'000'000}, {"boot-b", 40, 1'700'000'100}, 40 - 100 - 5000, "100 s passed, 40 of them in this boot"},
        {{"boot-a", 5000, 1'700'000'000}, {"boot-b", 40, 1'699'999'000}, 40 - 5000, "the wall clock went back: nothing passed"},
        {{"", 5000, 1'700'000'000}, {"", 5010, 1'700'000'010}, 5010 - 10 - 5000, "no boot known: by the wall clock"},
    };
    for (const Case& c : cases) EXPECT_EQ(ThrottleFile::shift(c.written, c.now).count(), c.shift) << c.note;

    // Kept times moved that far: a pause lasts what it had left, never beyond the longest from now.
    MovedClock clock;
    std::vector<std::byte> memory(FailureTable::bytes(4) + 64);
    auto at = reinterpret_cast<uintptr_t>(memory.data());
    const std::span<std::byte> region(memory.data() + (64 - at % 64) % 64, FailureTable::bytes(4));
    const auto now = quellon::os::steadyNow();
    {
        FailureTable table(std::chrono::seconds(900), 5, 4, region);
        const auto [kept, copy] = table.takeForRecord("jdoe", now);
        ASSERT_EQ(kept.failures, 0);
        table.copy(copy, {5, now + std::chrono::seconds(30)});
    }
    for (const auto& [shift, left] : {std::pair{-10, 20}, {0, 30}, {100000, 900}, {-2000, -1}}) {
        SCOPED_TRACE(shift);
        std::vector<std::byte> copied(region.begin(), region.end());
        FailureTable moved(std::chrono::seconds(900), 5, 4, copied, std::chrono::seconds(shift), now);
        const FailureTable::Kept kept = moved.read("jdoe", now);
        if (left < 0) {
            EXPECT_EQ(kept.failures, 0) << "forgotten: its quiet time had passed";
        } else {
            EXPECT_EQ(kept.failures, 5);
            EXPECT_EQ(std::chrono::ceil<std::chrono::seconds>(kept.until - now).count(), left);
        }
    }
}
