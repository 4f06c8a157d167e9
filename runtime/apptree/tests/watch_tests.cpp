// The stopwatch, on an injected clock.
#include <chrono>

#include "platform/os/clock.h"
#include "runtime/apptree/tests/apptree_fakes.h"
#include "runtime/apptree/watch.h"

using namespace std::chrono_literals;

namespace {

// Time stands still here unless a test adds to now, so the expected milliseconds are exact.
class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock reads now through this fixture at each call, so later changes to it are seen.
        quellon::os::setClock([this] { return now; });
    }
    // The injected clock refers to this fixture and must be gone before the fixture is destroyed.
    void TearDown() override { quellon::os::setClock({}); }

    // Midday, far from midnight in any time zone a test machine may use.
    quellon::os::Clock::time_point now = std::chrono::sys_days(std::chrono::year(2024) / 3 / 1) + 12h;
    quellon::Ref<TreeLog> log = quellon::make<TreeLog>();
};

}  // namespace

// The intervals of 50 ms and 30 ms add up to 80; the 400 ms spent paused are left out.
TEST_F(WatchTest, CountsOnlyRunningIntervals) {
    TWatch w("Build", log);
    w.startWatch();
    now += 50ms;
    w.pauseWatch(false);
    now += 400ms;
    w.resumeWatch();
    now += 30ms;
    w.stopWatch(true);
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"1|Build [TWatch.stopWatch]|Process time: 80 ms."}));
    // Stopping clears the total after writing it, so the next log line shows 0.
    EXPECT_EQ(w.total(), 0);
    w.logProcessTime();
    EXPECT_EQ(log->lines().back(), "1|Build|Process time: 0 ms.");
}

// Pausing leaves 20 ms in the total for a later log line, while startWatch drops them, so the
// second measurement gives 5 and not 25.
TEST_F(WatchTest, PauseKeepsTheTotalAndANewStartResetsIt) {
    TWatch w("W", log);
    w.resumeWatch();  // never started: counts from 0
    now += 20ms;
    w.pauseWatch(true);
    w.logProcessTime();
    w.startWatch();
    now += 5ms;
    w.pauseWatch(false);
    w.logProcessTime();
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"1|W [TWatch.pauseWatch]|Process time: 20 ms.",
                                                      "1|W|Process time: 20 ms.", "1|W|Process time: 5 ms."}));
}

// Each wrong call must raise its exact text and leave the log empty.
TEST_F(WatchTest, MisuseFailsWithoutLogging) {
    TWatch w("W", log);
    // Gives the error's description, or "no error" when the action passes, so a missing failure
    // shows up as a text mismatch.
    auto failure = [](auto&& action) {
        try {
            action();
        } catch (const quellon::AutomationError& e) {
            return e.description();
        }
        return std::string("no error");
    };
    EXPECT_EQ(failure([&] { w.pauseWatch(true); }), "[W/TWatch.pauseWatch] Watch is not running.");
    EXPECT_EQ(failure([&] { w.stopWatch(true); }), "[W/TWatch.stopWatch] Watch is not running.");
    w.startWatch();
    EXPECT_EQ(failure([&] { w.resumeWatch(); }), "[W/TWatch.resumeWatch] Watch is allready running.");
    EXPECT_TRUE(log->lines().empty());
    // Empty and Nothing are different variants, and the constructor must refuse both.
    for (const quellon::Variant& none : {quellon::Variant(), quellon::Variant::nothing()})
        EXPECT_EQ(failure([&] { TWatch("X", none); }),
                  "Cannot create instance of the TWatch. Parameter logManager nannot be unassigned!");
}
