/*
 * Exercises message windows across real processes: a forked child posts or leaves a window behind,
 * the parent waits for it to end and only then runs its own side. The fixture gives each test a
 * runtime directory of its own through the environment, so windows of other programs are not
 * counted.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/ui/window_messages.h"

using namespace quellon::ui;
namespace fs = std::filesystem;

namespace {

class WindowMessages : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quellon-ui-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Limits the directory to its owner, whatever the umask left.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
        setenv("QUELLON_RUNTIME_DIR", (dir_ / "rt").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QUELLON_RUNTIME_DIR");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

}  // namespace

TEST_F(WindowMessages, ArriveFromAnotherProcessInOrderOnTheLoopThread) {
    std::vector<WindowMessage> got;
    std::thread::id handledOn;
    MessageWindow window([&](const WindowMessage& m) {
        got.push_back(m);
        handledOn = std::this_thread::get_id();
    });
    pid_t child = fork();
    if (child == 0) {
        bool ok = true;
        for (int step : {20, 30, 40, 50, 60, 90, 100}) ok &= postMessage(window.id(), 0xC000, step, step == 40 ? 7 : 0);
        // _exit skips the exit handlers and output buffers inherited from the test program; the
        // exit status carries the result back.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Nothing is handled until the loop asks.
    EXPECT_TRUE(got.empty());
    // The messages may take several calls. A call that handles nothing within two seconds ends the
    // loop, so a lost message fails the test instead of hanging it.
    while (got.size() < 7 && window.processMessages(std::chrono::milliseconds(2000)) > 0) {
    }
    ASSERT_EQ(got.size(), 7u);
    std::vector<int64_t> steps;
    for (const auto& m : got) {
        EXPECT_EQ(m.message, 0xC000u);
        steps.push_back(m.wParam);
    }
    EXPECT_EQ(steps, (std::vector<int64_t>{20, 30, 40, 50, 60, 90, 100}));
    // Step 40 is the third message and the only one sent with 7.
    EXPECT_EQ(got[2].lParam, 7);
    EXPECT_EQ(handledOn, std::this_thread::get_id());

    // A window whose loop is busy for a while still gets a burst, in order.
    got.clear();
    // The posting thread is also the reading one, so all 500 messages must be held before the
    // first is handled.
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(postMessage(window.id(), 0xC010, i));
    while (got.size() < 500 && window.processMessages(std::chrono::milliseconds(2000)) > 0) {
    }
    ASSERT_EQ(got.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(got[i].wParam, i);
}

TEST_F(WindowMessages, BroadcastReachesEveryLiveWindowAndDropsStaleOnes) {
    int a = 0, b = 0;
    MessageWindow first([&](const WindowMessage& m) { a += static_cast<int>(m.wParam); });
    MessageWindow second([&](const WindowMessage& m) { b += static_cast<int>(m.wParam); });
    std::string goneId;
    {
        // Closed in the normal way at the end of this scope, so its id is known but no longer
        // live.
        MessageWindow gone([](const WindowMessage&) {});
        goneId = gone.id();
    }
    // A window whose program ended without cleaning up.
    pid_t child = fork();
    if (child == 0) {
        // Neither deleted nor cleaned up by _exit, so its entry stays in the directory.
        new MessageWindow([](const WindowMessage&) {});
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    // Counts only first and second, the two windows still alive.
    EXPECT_EQ(broadcastMessage(0xC001, 5), 2u);
    first.processMessages(std::chrono::milliseconds(1000));
    second.processMessages(std::chrono::milliseconds(1000));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 5);
    EXPECT_FALSE(postMessage(goneId, 1));
    // An id that leads out of the windows directory must be refused.
    EXPECT_FALSE(postMessage("../escape", 1));
    size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "rt" / "windows")) ++left;
    // Only the entries of the two live windows remain; the one left by the child is gone.
    EXPECT_EQ(left, 2u);
}
