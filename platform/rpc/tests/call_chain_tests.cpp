// The chain table and the reply time-outs, in one process: waits of several threads in one chain,
// and scopes inside scopes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/rpc/call_chain.h"

namespace quellon::rpc {
namespace {

using namespace std::chrono_literals;

// Steps taken by a thread of its own, one at a time when the test says so; every wait is bounded.
class StepThread {
public:
    StepThread() : thread_([this] { loop(); }) {}
    ~StepThread() {
        run([this] { stop_ = true; });
        thread_.join();
    }
    // Runs the step on the thread and returns once it has run.
    void run(std::function<void()> step) {
        std::unique_lock lock(mutex_);
        steps_.push_back(std::move(step));
        cv_.notify_all();
        ASSERT_TRUE(cv_.wait_for(lock, 10s, [&] { return steps_.empty() && !running_; }));
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            cv_.wait(lock, [&] { return !steps_.empty(); });
            std::function<void()> step = std::move(steps_.front());
            running_ = true;
            steps_.pop_front();
            lock.unlock();
            step();
            lock.lock();
            running_ = false;
            cv_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> steps_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// A wait on the heap, so that one used after it is gone is seen as such.
std::unique_ptr<Waiter> waitIn(uint64_t chain, const void* via = nullptr) {
    auto w = std::make_unique<Waiter>();
    w->chain = chain;
    w->via = via;
    enterWait(*w);
    return w;
}

size_t tasksOf(Waiter& w) {
    std::lock_guard lock(w.mutex);
    return w.inbox.size();
}

bool deliverOne(uint64_t chain, const void* via = nullptr) {
    Task task = [] {};
    return deliverToChain(chain, task, via);
}

// Two threads wait in one chain (a late call of the chain served beside the chain's thread) and the
// one that began first is done first: the table keeps the other's wait alone, and holds nothing of
// the wait that is gone.
TEST(ChainTable, TheFirstOfTwoThreadsWaitingInAChainLeavesFirst) {
    const uint64_t chain = newChainId();
    StepThread beside;
    std::unique_ptr<Waiter> first;
    beside.run([&] { first = waitIn(chain); });
    std::unique_ptr<Waiter> second = waitIn(chain);
    beside.run([&] {
        leaveWait(*first);
        first.reset();
    });
    ASSERT_TRUE(deliverOne(chain));
    EXPECT_EQ(tasksOf(*second), 1u);
    {
        std::lock_guard lock(second->mutex);
        second->inbox.clear();
    }
    leaveWait(*second);
    second.reset();
    EXPECT_FALSE(deliverOne(chain)) << "nobody waits in the chain any more";
}

// Which thread a call of the chain reaches: the one whose calls went to where the call comes from
// (that thread holds what the call's caller holds), whichever began waiting last and however deep
// its waits are nested; else the one that began waiting first.
TEST(ChainTable, ACallReachesTheThreadWhoseCallItServes) {
    const uint64_t chain = newChainId();
    const char pool = 0, connector = 0, logManager = 0, elsewhere = 0;
    std::unique_ptr<Waiter> outer = waitIn(chain, &connector);
    std::unique_ptr<Waiter> inner = waitIn(chain, &logManager);  // a callback it serves calls out again
    StepThread beside;
    std::unique_ptr<Waiter> other;
    beside.run([&] { other = waitIn(chain, &pool); });

    const struct {
        const char* from;
        const void* via;
        Waiter* reaches;
    } cases[] = {
        {"the process the other thread called", &pool, other.get()},
        {"the process the first thread's outer wait called", &connector, inner.get()},
        {"the process its inner wait called", &logManager, inner.get()},
        {"a process nobody called", &elsewhere, inner.get()},
        {"no process", nullptr, inner.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const size_t before = tasksOf(*c.reaches);
        ASSERT_TRUE(deliverOne(chain, c.via));
        EXPECT_EQ(tasksOf(*c.reaches), before + 1);
    }
    EXPECT_EQ(tasksOf(*outer), 0u) << "a thread takes tasks in its innermost wait only";

    // A task left in an inner wait goes to the same thread's outer wait, never to another thread's.
    const size_t left = tasksOf(*inner), besideHad = tasksOf(*other);
    leaveWait(*inner);
    EXPECT_EQ(tasksOf(*outer), left);
    EXPECT_EQ(tasksOf(*other), besideHad);
    for (Waiter* w : {other.get(), outer.get()}) {
        std::lock_guard lock(w->mutex);
        w->inbox.clear();  // tasks left at the end would go to the worker pool
    }
    beside.run([&] { leaveWait(*other); });
    leaveWait(*outer);
    EXPECT_FALSE(deliverOne(chain));
}

// What a thread waits for: a deadline for every call in a scope, which a scope inside only shortens.
// An upkeep leaves its caller's deadline behind, but never reaches past an enclosing upkeep's.
TEST(ReplyBound, ScopesInsideUpkeepOnlyShortenItsBound) {
    using Scope = ReplyTimeout::Scope;
    const struct {
        const char* what;
        std::vector<std::pair<std::chrono::milliseconds, Scope>> scopes;  // outermost first
        std::chrono::milliseconds atLeast, atMost;
    } cases[] = {
        {"an upkeep inside an upkeep", {{300ms, Scope::Upkeep}, {60s, Scope::Upkeep}}, 0ms, 300ms},
        {"an upkeep inside one that has run out", {{0ms, Scope::Upkeep}, {2s, Scope::Upkeep}}, 0ms, 0ms},
        {"a scope inside an upkeep", {{300ms, Scope::Upkeep}, {60s, Scope::Within}}, 0ms, 300ms},
        {"an upkeep past a caller whose time is gone", {{0ms, Scope::Within}, {2s, Scope::Upkeep}}, 1s, 2s},
        {"an upkeep inside a scope inside an upkeep", {{60s, Scope::Upkeep}, {0ms, Scope::Within}, {2s, Scope::Upkeep}},
         1s, 2s},
        {"an upkeep inside a scope inside an upkeep about to end",
         {{300ms, Scope::Upkeep}, {0ms, Scope::Within}, {60s, Scope::Upkeep}}, 0ms, 300ms},
        {"a limit beyond any", {{std::chrono::milliseconds::max(), Scope::Within}}, longestBound - 60s, longestBound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::deque<ReplyTimeout> scopes;
        for (const auto& [limit, scope] : c.scopes) scopes.emplace_back(limit, scope);
        const std::optional<std::chrono::milliseconds> left = replyTimeout();
        ASSERT_TRUE(left);
        EXPECT_GE(*left, c.atLeast);
        EXPECT_LE(*left, c.atMost);
        while (!scopes.empty()) scopes.pop_back();
        EXPECT_FALSE(replyTimeout()) << "every scope gives back what it found";
    }
}

// A deadline from the wire is a peer's number: far off or long past, it gives a time left within
// bounds, never an overflow.
TEST(ReplyBound, TheTimeLeftToADeadlineFromTheWireIsKeptWithinBounds) {
    const uint64_t nowMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    const struct {
        const char* what;
        uint64_t deadlineMs;
        std::chrono::milliseconds atLeast, atMost;
    } cases[] = {
        {"the first moment", 1, 0ms, 0ms},
        {"a second ago", nowMs - 1000, 0ms, 0ms},
        {"in ten seconds", nowMs + 10000, 9s, 10s},
        {"the longest bound from now", nowMs + static_cast<uint64_t>(longestBound.count()), longestBound - 60s, longestBound},
        {"the largest signed", static_cast<uint64_t>(INT64_MAX), longestBound, longestBound},
        {"past the largest signed", static_cast<uint64_t>(INT64_MAX) + 1, longestBound, longestBound},
        {"the largest", UINT64_MAX, longestBound, longestBound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::chrono::milliseconds left = timeLeftUntil(c.deadlineMs);
        EXPECT_GE(left, c.atLeast);
        EXPECT_LE(left, c.atMost);
    }
}

}  // namespace
}  // namespace quellon::rpc
