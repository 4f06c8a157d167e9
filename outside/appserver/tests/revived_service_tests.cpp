// A service object in a process of its own, started again when its process is found gone.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "outside/appserver/revived_service.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/factory.h"
#include "platform/os/clock.h"
#include "platform/rpc/call_chain.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/tests/rpc_test_support.h"

using namespace quellon;
using namespace std::chrono_literals;

namespace {

class Echo final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Echo>("", "", "Echo").method("echo", 1, &Echo::echo);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

private:
    Variant echo(const Variant& v) { return v; }
};

// A proxy of an object whose process has ended: its connection's other end is closed.
Ref<Object> goneObject() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
    auto server = rpc::Connection::start(fds[0], rpc::Connection::Role::Acceptor, make<Echo>(), "the service");
    auto client = rpc::Connection::start(fds[1], rpc::Connection::Role::Initiator, nullptr, "the service");
    Ref<Object> proxy = client->rootProxy();
    server->close();
    for (auto until = std::chrono::steady_clock::now() + 10s; !rpc::processGone(proxy.get());) {
        if (std::chrono::steady_clock::now() > until) return {};
        std::this_thread::sleep_for(1ms);
    }
    return proxy;
}

}  // namespace

// A start that hangs holds each caller that found the process gone no longer than the caller's own
// time, and only one start runs; once it ends, calls reach the new object.
TEST(RevivedService, AHangingStartHoldsEachCallerOnlyForItsOwnTime) {
    Ref<Object> gone = goneObject();
    ASSERT_TRUE(gone);
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    int starts = 0;
    auto service = make<RevivedService>(
        gone, "the test service", [] { return Ref<Object>(make<Echo>()); },
        [&](Object&) {
            std::unique_lock lock(m);
            ++starts;
            cv.wait_for(lock, 20s, [&] { return go; });
        });
    for (int caller = 0; caller < 2; ++caller) {
        const auto asked = std::chrono::steady_clock::now();
        {
            rpc::ReplyTimeout limit(200ms);
            EXPECT_THROW(service->call("echo", {caller}), AutomationError);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "caller " << caller;
    }
    {
        std::lock_guard lock(m);
        EXPECT_EQ(starts, 1);
        go = true;
    }
    cv.notify_all();
    for (auto until = std::chrono::steady_clock::now() + 10s; service->current() == gone;) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the start did not end";
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(service->call("echo", {7}), Variant(7));
}

// A start that has not ended by its bound is given up, and the process it made is ended with it:
// nothing of it runs on. Here the new process never answers its start.
TEST(RevivedService, AStartThatOutlastsItsBoundEndsTheProcessItMade) {
    Ref<Object> gone = goneObject();
    ASSERT_TRUE(gone);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const pid_t mute = ::fork();
    ASSERT_GE(mute, 0);
    if (mute == 0) {
        for (;;) ::pause();  // holds its end of the connection and reads nothing
    }
    ::close(fds[1]);
    auto service = make<RevivedService>(
        gone, "the test service",
        [&] { return rpc::Connection::start(fds[0], rpc::Connection::Role::Initiator, nullptr, "the mute one", mute)->rootProxy(); },
        [](Object& fresh) { fresh.call("echo", {1}); }, RevivalBounds{.start = 300ms});
    EXPECT_THROW(service->call("echo", {1}), AutomationError);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, mute, 0));
    pollfd ends{pidfd, POLLIN, 0};
    const bool ended = ::poll(&ends, 1, 10000) == 1;
    ::close(pidfd);
    if (!ended) ::kill(mute, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(mute, &status, 0), mute);
    EXPECT_TRUE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the process of the given-up start was ended";
    EXPECT_EQ(service->current(), gone);
}

// The times of the system's clock, set by the test.
class HandClock {
public:
    HandClock() {
        os::setClock([this] {
            std::lock_guard lock(m_);
            return now_;
        });
    }
    ~HandClock() { os::setClock({}); }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(m_);
        now_ += by;
    }

private:
    std::mutex m_;
    os::Clock::time_point now_ = os::Clock::now();
};

// A start that failed is not tried again by the next call at once: calls fail as they would until a
// pause is over, and the pause doubles with each failed start in a row.
TEST(RevivedService, AFailedStartIsTriedAgainAfterAPauseThatGrows) {
    Ref<Object> gone = goneObject();
    ASSERT_TRUE(gone);
    HandClock clock;
    std::atomic<int> starts{0};
    std::atomic<bool> fails{true};
    auto service = make<RevivedService>(
        gone, "the test service", [] { return Ref<Object>(make<Echo>()); },
        [&](Object&) {
            ++starts;
            if (fails) throw std::runtime_error("the ERP cannot be reached");
        });
    // Each call waits for the start it set off, so the count is settled when it returns.
    // A call that finds the process gone was never sent: nothing of it was done.
    auto callAfter = [&](std::chrono::milliseconds pause) {
        clock.advance(pause);
        try {
            service->call("echo", {1});
            ADD_FAILURE() << "a call to a gone process was answered";
        } catch (const rpc::NotSent& e) {
            EXPECT_EQ(e.code(), RPC_E_DISCONNECTED);
        }
        return starts.load();
    };
    EXPECT_EQ(callAfter(0ms), 1);
    EXPECT_EQ(callAfter(0ms), 1) << "a call in the pause fails at once";
    EXPECT_EQ(callAfter(RevivedService::FirstPause - 1ms), 1);
    EXPECT_EQ(callAfter(1ms), 2);
    EXPECT_EQ(callAfter(RevivedService::FirstPause), 2) << "the second pause is twice as long";
    EXPECT_EQ(callAfter(RevivedService::FirstPause), 3);
    fails = false;
    EXPECT_EQ(callAfter(4 * RevivedService::FirstPause), 4);
    EXPECT_NE(service->current(), gone);
    EXPECT_EQ(service->call("echo", {7}), Variant(7));
}

namespace {

// The service over a process of the cross-process tests' multithreaded server, with a watchdog quick
// enough for a test, and a call of hang through it on a thread of its own (with a minute of its own)
// that the server is inside.
class ServiceInAProcess : public rpctest::ServerTest {
protected:
    explicit ServiceInAProcess(RevivalBounds bounds = {.answer = 300ms, .askEvery = 20ms}) : bounds(bounds) {}
    void SetUp() override {
        rpctest::ServerTest::SetUp();
        first = create();
        pid = first->get("pid").toI4();
        service = make<RevivedService>(first, "the test service", create, [](Object&) {}, bounds);
        caller = std::thread([this] {
            try {
                rpc::ReplyTimeout limit(60s);
                answer = service->call("hang", {Variant(Ref<Object>(tracker))});
            } catch (const AutomationError& e) {
                code = e.code();
                notSent = dynamic_cast<const rpc::NotSent*>(&e) != nullptr;
            }
            ended = std::chrono::steady_clock::now();
        });
        ASSERT_TRUE(tracker->enteredEvent.wait());
    }
    void TearDown() override {
        if (caller.joinable()) caller.join();
        service->retire();
        service->endProcess();
        rpctest::ServerTest::TearDown();
    }
    static Ref<Object> create() { return createObject(rpctest::mtProbe); }

    const RevivalBounds bounds;
    Ref<Object> first;
    pid_t pid = 0;
    Ref<RevivedService> service;
    Ref<rpctest::Tracker> tracker = make<rpctest::Tracker>();
    std::thread caller;
    // How the call of hang ended.
    std::optional<Variant> answer;
    HRESULT code = S_OK;
    bool notSent = false;
    std::chrono::steady_clock::time_point ended;
};

}  // namespace

// A process that answers nothing (stopped, as a hung one would be) is ended within the bound: the call
// that waited on it fails then, long before its own time, as one whose answer was lost (it was sent:
// what it asked may have been done), and a new process serves the calls that follow.
TEST_F(ServiceInAProcess, AProcessThatAnswersNothingIsEndedAndReplaced) {
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    caller.join();
    EXPECT_FALSE(answer) << "a stopped process gave an answer";
    EXPECT_EQ(code, RPC_E_DISCONNECTED);
    EXPECT_FALSE(notSent) << "the call had reached the process: its outcome is not known";
    EXPECT_LT(ended - stopped, 30s) << "the call ended by its own time, not by the watchdog";
    EXPECT_TRUE(rpctest::exitsWithin(pid, 10s)) << "the stopped process was not ended";
    for (auto until = std::chrono::steady_clock::now() + 30s; service->current() == first;) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "no new process took its place";
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_NE(service->get("pid").toI4(), pid);
    EXPECT_EQ(service->call("echo", {7}), Variant(7));
}

// A call that takes longer than the bound is no sign of a stuck process: the watchdog's question is
// answered beside it, and the process serves on until its application stops, which ends it.
TEST_F(ServiceInAProcess, ACallLongerThanTheBoundLeavesASoundProcessServing) {
    // Several bounds go by while the call runs: nothing is to happen meanwhile.
    std::this_thread::sleep_for(1500ms);
    service->call("unhang");
    caller.join();
    EXPECT_EQ(answer, Variant(true)) << "the call failed with " << std::hex << code;
    EXPECT_EQ(service->current(), first);
    EXPECT_EQ(service->get("pid").toI4(), pid);
    service->retire();
    service->endProcess();
    EXPECT_TRUE(rpctest::exitsWithin(pid, 10s)) << "the process of a stopping application was not ended";
}

namespace {

// A watchdog that ends no process within a test, but says soon that one does not answer.
class PatientWatchdog : public ServiceInAProcess {
protected:
    PatientWatchdog() : ServiceInAProcess({.answer = 600s, .askEvery = 20ms, .late = 200ms}) {}
    // Until the service says that its process answers, or not; false when it does not say so within a while.
    bool saysItAnswers(bool answers) {
        for (auto until = std::chrono::steady_clock::now() + 30s; service->answering() != answers;) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

}  // namespace

// Those who would wait for a process that leaves the watchdog's question unanswered learn it once the
// question is late, long before the process is ended, and learn that it answers as soon as it does again.
TEST_F(PatientWatchdog, AStoppedProcessIsSaidNotToAnswerUntilItAnswersAgain) {
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_TRUE(saysItAnswers(false)) << "a stopped process was said to answer";
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(saysItAnswers(true)) << "a process that answers again was said not to";
    EXPECT_EQ(service->current(), first) << "it was ended";
    service->call("unhang");
    caller.join();
    EXPECT_EQ(answer, Variant(true)) << "the call failed with " << std::hex << code;
}
