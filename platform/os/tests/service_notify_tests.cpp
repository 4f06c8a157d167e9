#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/os/service_notify.h"

using namespace quellon::os;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits until the question was asked `more` times beyond `from`.
void waitForQuestions(const std::atomic<int>& asked, int from, int more) {
    for (int i = 0; i < 20000 && asked.load() < from + more; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GE(asked.load(), from + more) << "the heartbeat stopped asking";
}

}  // namespace

// A server tells the manager that named its socket what it is, as itself; it beats only while its
// question is answered, and within the manager's bound; the manager's variables are not handed on.
TEST(ServiceNotify, AServerSaysItIsReadyAndBeatsOnlyWhileItAnswersItsQuestion) {
    const fs::path dir = fs::temp_directory_path() / ("quellon-notify-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        NotifySocket manager(dir / "notify");
        ::setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
        ::setenv("WATCHDOG_USEC", "400000", 1);
        ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
        takeServiceManager();
        for (const char* taken : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) EXPECT_EQ(::getenv(taken), nullptr) << taken;

        notifyServiceManager("STATUS=loading\nREADY=1");
        const auto ready = manager.receive(20s);
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->sender, ::getpid());
        EXPECT_TRUE(says(ready->text, "READY=1")) << ready->text;
        EXPECT_FALSE(says(ready->text, "READY")) << ready->text;

        std::atomic<bool> answering{true};
        std::atomic<int> asked{0};
        std::atomic<int64_t> boundGiven{0};
        {
            Heartbeat heartbeat([&](std::chrono::milliseconds bound) {
                boundGiven = bound.count();
                // Unanswered, it fails to ask every other time.
                if (++asked % 2 && !answering) throw std::runtime_error("cannot ask");
                return answering.load();
            });
            const auto beat = manager.receive(20s);
            ASSERT_TRUE(beat);
            EXPECT_EQ(beat->text, "WATCHDOG=1");
            EXPECT_EQ(beat->sender, ::getpid());
            EXPECT_EQ(boundGiven.load(), 400);

            // Unanswered from here: once the questions under way have ended, no beat comes, and
            // the heartbeat asks on.
            answering = false;
            waitForQuestions(asked, asked.load(), 2);
            while (manager.receive()) {
            }
            waitForQuestions(asked, asked.load(), 3);
            const auto none = manager.receive();
            EXPECT_FALSE(none) << none->text;

            answering = true;
            const auto again = manager.receive(20s);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->text, "WATCHDOG=1");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "notify"));
    fs::remove_all(dir);
}
