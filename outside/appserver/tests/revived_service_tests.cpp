// A service object in a process of its own, started again when its process is found gone.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "outside/appserver/revived_service.h"
#include "platform/automation/classinfo.h"
#include "platform/rpc/call_chain.h"
#include "platform/rpc/connection.h"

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
    auto service = make<RevivedService>(gone, "the test service", [&] {
        std::unique_lock lock(m);
        ++starts;
        cv.wait_for(lock, 20s, [&] { return go; });
        return Ref<Object>(make<Echo>());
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
