// The pool on in-process connectors and a clock moved by hand.
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "erp/pool/process_memory.h"
#include "erp/pool/tests/fake_connector.h"
#include "platform/rpc/call_chain.h"

namespace quellon::nf20gate::test {
namespace {

using std::chrono::milliseconds;

class PoolTest : public ::testing::Test {
protected:
    std::unique_ptr<CConnectorsPool> makePool(PoolSettings s) {
        auto pool = std::make_unique<CConnectorsPool>(s, texts({"server=demo"}), Variant(Ref<Object>(logManager)),
                                                      log, fakes.env());
        // The watchdog and the question thread wait for their first wake before the test moves time.
        EXPECT_TRUE(fakes.clock.awaitWaiters(PoolSleepers, RealBound));
        return pool;
    }
    // Moves time by one watchdog period (the first wake: by a second) and
    // waits until that wake has looked at every slot, and the watchdog sleeps
    // again (the question thread too): a call that found its connector dead
    // meanwhile asks for another round.
    void wake(CConnectorsPool& pool, bool first = false) {
        int before = probes();
        fakes.clock.advance(first ? WatchdogFirstWake : WatchdogPeriod);
        ASSERT_TRUE(fakes.world.await([&] { return fakes.world.probes >= before + pool.slotCount(); }));
        ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers, RealBound));
    }
    int probes() {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        return fakes.world.probes;
    }
    Ref<FakeConnector> connector(int i) {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        return fakes.world.created.at(static_cast<size_t>(i));
    }

    FakeSetup fakes;
    Ref<TestLog> logManager = make<TestLog>();
    ServiceLog log;
    void SetUp() override { log.attach(Ref<Object>(logManager)); }
};

TEST_F(PoolTest, StartsEveryConnectorWithTheInitValues) {
    auto pool = makePool({.connectorsCount = 3, .timeoutMs = 0});
    ASSERT_EQ(fakes.world.createdCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pool->status(i), StatusReady);
        EXPECT_EQ(pool->processId(i), 1000 + i);
        EXPECT_EQ(connector(i)->initValues, texts({"server=demo"}));
    }
}

// The start of the connectors is the pool's own work: it goes on when its caller's time is gone, and
// all of it is bound by the start's own bound, not each connector by a bound of its own.
TEST_F(PoolTest, TheStartIsBoundOnItsOwnWhateverTimeItsCallerHas) {
    PoolEnvironment env = fakes.env();
    env.startBound = std::chrono::seconds(3);
    std::unique_ptr<CConnectorsPool> pool;
    {
        rpc::ReplyTimeout callerGaveUp(milliseconds(0));
        pool = std::make_unique<CConnectorsPool>(PoolSettings{.connectorsCount = 2, .timeoutMs = 0}, texts({}),
                                                 Variant(Ref<Object>(logManager)), log, env);
        EXPECT_EQ(rpc::replyTimeout(), milliseconds(0)) << "the caller's own bound is as it was";
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pool->status(i), StatusReady);
        std::lock_guard<std::mutex> g(fakes.world.mu);
        const std::optional<milliseconds> left = fakes.world.created.at(static_cast<size_t>(i))->initTimeLeft;
        ASSERT_TRUE(left);
        EXPECT_GT(*left, milliseconds(0));
        EXPECT_LE(*left, env.startBound);
    }
}

TEST_F(PoolTest, TakesTheLowestFreeSlotAndTimesOut) {
    // Time moves less than a second here, so the watchdog never takes a slot.
    auto pool = makePool({.connectorsCount = 2, .timeoutMs = 400});
    EXPECT_EQ(pool->AllocConnector(), 0);
    EXPECT_EQ(pool->AllocConnector(), 1);
    EXPECT_EQ(pool->status(1), StatusBusy);

    // A third caller waits for the time-out, then gives up with a warning.
    auto third = std::async(std::launch::async, [&] { return pool->AllocConnector(); });
    ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers + 1, RealBound));
    fakes.clock.advance(milliseconds(400));
    EXPECT_EQ(third.get(), -1);
    EXPECT_TRUE(logManager->has(LogWarning, "Timeout (400 ms)", "CConnectorsPool::AllocConnector")) << logManager->dump();

    // A waiting caller gets the slot that is given back.
    auto fourth = std::async(std::launch::async, [&] { return pool->AllocConnector(); });
    ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers + 1, RealBound));
    pool->release(1);
    EXPECT_EQ(fourth.get(), 1);

    // One given slot: the same wait, the slot in the log source.
    auto given = std::async(std::launch::async, [&] { return pool->AllocConnector(0); });
    ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers + 1, RealBound));
    fakes.clock.advance(milliseconds(400));
    EXPECT_EQ(given.get(), -1);
    EXPECT_TRUE(logManager->has(LogWarning, "Timeout (400 ms)", "CConnectorsPool::AllocConnector(0)"));

    pool->release(0);
    pool->release(1);
    EXPECT_EQ(pool->AllocConnector(), 0);
}

// Callers are served in turn by party, not in order of arrival: a slot given back goes to the waiting
// caller whose party holds the fewest slots now, the earliest of those. A party that holds none is
// next, however many callers of one that holds all came before; the time-out still bounds every wait.
TEST_F(PoolTest, ASlotGivenBackGoesToTheWaiterWhosePartyHoldsTheFewestThenToThePartyServedLeastLately) {
    // Declared before the pool: whatever fails, the callers give up (below) before it goes.
    std::vector<std::future<int>> waiting;
    // Time moves less than a second here, so the watchdog never takes a slot.
    auto pool = makePool({.connectorsCount = 2, .timeoutMs = 400});
    struct GiveUp {
        ManualPoolClock& clock;
        std::vector<std::future<int>>& waiting;
        ~GiveUp() {
            clock.advance(milliseconds(400));
            for (auto& w : waiting)
                if (w.valid()) w.wait();
        }
    } giveUp{fakes.clock, waiting};
    {
        rpc::PartyScope busy(1);
        ASSERT_EQ(pool->AllocConnector(), 0);
        ASSERT_EQ(pool->AllocConnector(), 1);
    }
    // They come in this order, each waiting before the next comes.
    const uint64_t parties[] = {1, 1, 2, 3, 1};
    for (const uint64_t party : parties) {
        waiting.push_back(std::async(std::launch::async, [&pool, party] {
            rpc::PartyScope scope(party);
            return pool->AllocConnector();
        }));
        ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers + static_cast<int>(waiting.size()), RealBound));
    }
    const struct {
        int released;
        size_t to;  // the caller that gets it
        const char* why;
    } turns[] = {
        {0, 2, "party 1 holds one, 2 and 3 none: the earliest of 2 and 3, before the earlier callers of 1"},
        {1, 3, "parties 1 and 3 hold none: 1 had its turn lately, 3 not yet, however long 1's callers waited"},
        {0, 0, "only party 1 waits: its earliest"},
        {0, 1, "only party 1 waits: its next"},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.why);
        pool->release(t.released);
        ASSERT_EQ(waiting[t.to].wait_for(RealBound), std::future_status::ready);
        EXPECT_EQ(waiting[t.to].get(), t.released);
    }
    fakes.clock.advance(milliseconds(400));
    EXPECT_EQ(waiting[4].get(), -1) << "passed over until its time-out";
    EXPECT_TRUE(logManager->has(LogWarning, "Timeout (400 ms)", "CConnectorsPool::AllocConnector")) << logManager->dump();
}

TEST_F(PoolTest, WithoutConnectorsEveryAllocationFails) {
    auto pool = makePool({.connectorsCount = 0, .timeoutMs = -1});
    EXPECT_EQ(pool->AllocConnector(), -1);
    EXPECT_TRUE(logManager->has(LogError, "WaitForMultipleObjects has returned 0xFFFFFFFF",
                                "CConnectorsPool::AllocConnector"));
}

TEST_F(PoolTest, AConnectorThatCannotStartLeavesItsSlotUnavailable) {
    struct Case {
        const char* name;
        bool FakeWorld::*failure;
        int32_t status;
        const char* text;
    } cases[] = {
        {"unknown class", &FakeWorld::unknownProgId, StatusNotStarted,
         "Unknown ProgID (\"CFGateway.CFGateway\"). CLSIDFromProgID has returned 0x800401F3"},
        {"creation fails", &FakeWorld::creationFails, StatusNotStarted,
         "Cannot create instance of \"CFGateway.CFGateway\". CoCreateInstance has returned 0x80040154"},
        {"no ERP session", &FakeWorld::sessionFails, StatusStarted, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSetup local;
        local.world.*c.failure = true;
        Ref<TestLog> lm = make<TestLog>();
        ServiceLog l;
        l.attach(Ref<Object>(lm));
        CConnectorsPool pool({.connectorsCount = 1, .timeoutMs = 0}, texts({}), Variant(Ref<Object>(lm)), l,
                             local.env());
        EXPECT_EQ(pool.status(0), c.status);
        if (c.text) {
            EXPECT_TRUE(lm->has(LogError, c.text, "CConnectorsPool::StartConnector")) << lm->dump();
        }
        EXPECT_TRUE(lm->has(LogError, "Cannot start the connector", "CConnectorsPool::CConnectorsPool"));
        EXPECT_EQ(pool.AllocConnector(), -1);
    }
}

TEST_F(PoolTest, ACallerWaitsForAConnectorThatFailedToStartUntilTheTimeoutOrItsReplacement) {
    fakes.world.sessionFails = true;
    auto pool = makePool({.connectorsCount = 1, .timeoutMs = 1500});
    ASSERT_EQ(pool->status(0), StatusStarted);

    // Nobody holds the slot, yet the caller waits the whole time-out: the watchdog may bring it back.
    auto timedOut = std::async(std::launch::async, [&] { return pool->AllocConnector(); });
    ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers + 1, RealBound));
    fakes.clock.advance(milliseconds(1500));
    EXPECT_EQ(timedOut.get(), -1);
    EXPECT_TRUE(logManager->has(LogWarning, "Timeout (1500 ms)", "CConnectorsPool::AllocConnector")) << logManager->dump();
    // The watchdog's first wake (at a second) tried again in vain.
    ASSERT_TRUE(logManager->awaitCount(1, LogError, "Cannot start connector")) << logManager->dump();

    // A caller waiting when the watchdog's next start succeeds gets that connector.
    {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        fakes.world.sessionFails = false;
    }
    auto served = std::async(std::launch::async, [&] { return pool->AllocConnector(0); });
    ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers + 1, RealBound));
    pool->checkNow();
    EXPECT_EQ(served.get(), 0);
    EXPECT_EQ(pool->status(0), StatusBusy);
    EXPECT_EQ(fakes.world.createdCount(), 3);
}

TEST_F(PoolTest, WatchdogReplacesBrokenAndOversizedConnectors) {
    struct Case {
        const char* name;
        std::function<void(FakeSetup&, FakeConnector&)> breakIt;
        const char* text;
    } cases[] = {
        {"dead process", [](FakeSetup&, FakeConnector& c) { c.dead = true; },
         "Reestablishing connection (the C/FRONT exception has occured or the former connection was incorrect)"},
        {"not ok", [](FakeSetup&, FakeConnector& c) { c.ok = false; },
         "Reestablishing connection (the C/FRONT exception has occured or the former connection was incorrect)"},
        {"too big", [](FakeSetup& f, FakeConnector& c) { f.world.memoryKb[c.GetProcessId()] = 2049; },
         "Reestablishing connection (too much memory allocated)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = makePool({.connectorsCount = 2, .timeoutMs = 1000, .maxMemKb = 2048});
        int created = fakes.world.createdCount();
        Ref<FakeConnector> second = connector(created - 1);
        wake(*pool, true);
        EXPECT_EQ(fakes.world.createdCount(), created) << "a sound pool is left alone";
        int logged = logManager->count(LogWarning, c.text, "ConnectorStateChecker");
        {
            std::lock_guard<std::mutex> g(fakes.world.mu);
            c.breakIt(fakes, *second);
        }
        wake(*pool);
        wake(*pool);  // a replacement made after the memory look-up is done once the next wake looks
        ASSERT_EQ(fakes.world.createdCount(), created + 1) << logManager->dump();
        EXPECT_EQ(pool->processId(1), connector(created)->GetProcessId());
        EXPECT_EQ(pool->status(1), StatusReady);
        // The question thread may still hold it for the question it asked just then.
        for (auto until = std::chrono::steady_clock::now() + RealBound;
             second->refCount() > 2 && std::chrono::steady_clock::now() < until;)
            std::this_thread::yield();
        EXPECT_EQ(second->refCount(), 2) << "only the test and the fakes hold the replaced connector";
        EXPECT_EQ(logManager->count(LogWarning, c.text, "ConnectorStateChecker"), logged + 1) << logManager->dump();
        pool.reset();
        fakes.world.memoryKb.clear();
        fakes.clock.advance(WatchdogPeriod);  // a fresh pool's first wake is due a second after it starts
    }
}

TEST_F(PoolTest, WatchdogRetriesASlotWhoseConnectorFailedToStart) {
    // No time-out: the watchdog must not wait for a slot that nobody will free.
    fakes.world.sessionFails = true;
    auto pool = makePool({.connectorsCount = 1, .timeoutMs = -1});
    EXPECT_EQ(pool->status(0), StatusStarted);
    fakes.world.sessionFails = false;
    wake(*pool, true);
    EXPECT_EQ(pool->status(0), StatusReady);
    EXPECT_EQ(fakes.world.createdCount(), 2);
    EXPECT_EQ(pool->AllocConnector(), 0);
}

TEST_F(PoolTest, BusySlotIsNotRestartedButCountsAsGood) {
    auto pool = makePool({.connectorsCount = 1, .timeoutMs = 0});
    ASSERT_EQ(pool->AllocConnector(), 0);
    Ref<FakeConnector> held = connector(0);
    {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        held->ok = false;  // never asked: the slot stays taken
    }
    wake(*pool, true);
    EXPECT_EQ(fakes.world.createdCount(), 1);
    EXPECT_EQ(pool->status(0), StatusBusy);
}

TEST_F(PoolTest, FlushesEveryReconnectIntervalWakesCheckNowIncluded) {
    auto pool = makePool({.connectorsCount = 2, .timeoutMs = 0, .reconnectInterval = 3});
    Ref<FakeConnector> first = connector(0), second = connector(1);
    auto flushes = [&] {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        return first->flushes + second->flushes * 100;
    };
    wake(*pool, true);
    EXPECT_EQ(flushes(), 0);
    int before = probes();
    pool->checkNow();
    ASSERT_TRUE(fakes.world.await([&] { return fakes.world.probes >= before + 2; }));
    EXPECT_EQ(flushes(), 0);
    wake(*pool);
    EXPECT_EQ(flushes(), 101);
    wake(*pool);
    wake(*pool);
    EXPECT_EQ(flushes(), 101);
    wake(*pool);
    EXPECT_EQ(flushes(), 202);
}

TEST_F(PoolTest, FlushAndQuitReachEveryConnectorAndSurviveAFailingOne) {
    // No time-out: the replacement that the dead one triggers never makes them skip a slot.
    auto pool = makePool({.connectorsCount = 3, .timeoutMs = -1});
    Ref<FakeConnector> failing = connector(1);
    {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        failing->dead = true;
    }
    pool->FlushCache();
    pool->Quit();
    std::unique_lock<std::mutex> g(fakes.world.mu);
    for (int i : {0, 2}) {
        EXPECT_EQ(fakes.world.created[static_cast<size_t>(i)]->flushes, 1);
        EXPECT_EQ(fakes.world.created[static_cast<size_t>(i)]->quits, 1);
    }
    EXPECT_TRUE(logManager->has(LogError, "Exception: The connector process has ended", "CConnectorsPool::FlushCache"));
    // The dead one is replaced at once, not at the next minute.
    ASSERT_TRUE(fakes.world.cv.wait_for(g, RealBound, [&] { return fakes.world.created.size() == 4; }));
}

// A connector that leaves the question unanswered for its bound hangs: it is ended at once, so that
// its caller learns it then rather than when its own time runs out, and it is replaced; the others,
// which answer, are left alone.
TEST_F(PoolTest, AConnectorThatLeavesTheQuestionUnansweredIsEndedAndReplaced) {
    auto pool = makePool({.connectorsCount = 2, .timeoutMs = 1000});
    Ref<FakeConnector> stuck = connector(0), sound = connector(1);
    {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        stuck->stopped = true;
    }
    ASSERT_EQ(pool->AllocConnector(), 0);
    auto caller = std::async(std::launch::async, [&] {
        std::vector<Variant> args{Variant(18)};
        try {
            pool->call(0, CfGetTableInfo, args);
        } catch (const AutomationError& e) {
            return e.code();
        }
        return S_OK;
    });
    ASSERT_TRUE(fakes.world.await([&] { return fakes.world.stuckCalls == 1; }));
    fakes.clock.advance(QuestionPeriod);
    EXPECT_EQ(caller.get(), RPC_E_SERVER_DIED) << "the call was sent: what it asked may have been done";
    pool->release(0);

    ASSERT_TRUE(fakes.world.await([&] { return fakes.world.created.size() == 3; })) << logManager->dump();
    ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers, RealBound));
    EXPECT_EQ(pool->processId(0), 1002);
    EXPECT_EQ(pool->status(0), StatusReady);
    EXPECT_EQ(logManager->count(LogError, "The connector (process 1000) did not answer in time: it was ended and is replaced",
                                "ConnectorStateChecker"),
              1)
        << logManager->dump();
    std::lock_guard<std::mutex> g(fakes.world.mu);
    ASSERT_TRUE(stuck->questionBound);
    EXPECT_GT(*stuck->questionBound, milliseconds(0));
    EXPECT_LE(*stuck->questionBound, AnswerBound);
    EXPECT_GE(sound->questions, 1);
    EXPECT_FALSE(sound->dead);
    EXPECT_EQ(pool->processId(1), 1001);
}

// Slow is not hung: a connector that answers the question is not ended for how long its calls take.
// Its caller waits the 30 s of a call; or gives up on one, after which the connector is handed to no
// caller until the watchdog's check finds it free again, or still busy for the whole of the check's
// bound; either way it serves again.
TEST_F(PoolTest, AConnectorThatAnswersTheQuestionIsNotEndedForBeingSlow) {
    auto pool = makePool({.connectorsCount = 2, .timeoutMs = 1000});
    Ref<FakeConnector> slow = connector(0);
    auto underLock = [&](auto change) {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        change();
        fakes.world.cv.notify_all();
    };
    auto record = [&] {
        Variant ret;
        std::vector<Variant> args{Variant(18), Variant::byRef(ret)};
        pool->call(0, CfGetTableInfo, args);
        return ret;
    };
    underLock([&] { fakes.world.holdRecords = true; });
    ASSERT_EQ(pool->AllocConnector(), 0);
    auto caller = std::async(std::launch::async, record);
    ASSERT_TRUE(fakes.world.await([&] { return fakes.world.heldRecords == 1; }));
    for (int second = 0; second < 30; ++second) {
        const int asked = [&] {
            std::lock_guard<std::mutex> g(fakes.world.mu);
            return slow->questions;
        }();
        ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers, RealBound));  // the question thread sleeps
        fakes.clock.advance(QuestionPeriod);
        ASSERT_TRUE(fakes.world.await([&] { return slow->questions > asked; })) << second;
    }
    underLock([&] { fakes.world.holdRecords = false; });
    EXPECT_EQ(caller.get(), Variant(0));
    pool->release(0);

    for (const bool busyThroughTheCheck : {false, true}) {
        SCOPED_TRACE(busyThroughTheCheck ? "busy through the check" : "free again during the check");
        const int checks = [&] {
            std::lock_guard<std::mutex> g(fakes.world.mu);
            return fakes.world.heldChecks;
        }();
        // Taken before the checks are held: a round of the watchdog that came while the slow call held
        // it (the clock went on for 30 s) checks it first once it is free, which the case must not hold.
        ASSERT_EQ(pool->AllocConnector(0), 0);
        underLock([&] {
            slow->busy = true;
            slow->checkTimesOut = busyThroughTheCheck;
            fakes.world.holdChecks = true;
        });
        try {
            record();
            ADD_FAILURE() << "a busy connector answered in time";
        } catch (const AutomationError& e) {
            EXPECT_EQ(e.code(), RPC_E_TIMEOUT);
        }
        underLock([&] { slow->busy = false; });
        pool->release(0);
        ASSERT_TRUE(fakes.world.await([&] { return fakes.world.heldChecks > checks; }));
        EXPECT_EQ(pool->AllocConnector(), 1) << "handed to a caller while still busy";
        pool->release(1);
        underLock([&] { fakes.world.holdChecks = false; });
        EXPECT_EQ(pool->AllocConnector(0), 0) << "it serves again";
        pool->release(0);
        // The watchdog's round goes on to the other connector: it is over (both threads sleep again)
        // before the next case holds the checks, or that round's check would hold the other slot.
        ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers, RealBound));
    }
    EXPECT_EQ(fakes.world.createdCount(), 2) << logManager->dump();
    EXPECT_EQ(pool->processId(0), 1000);
    for (const LogLine& l : logManager->lines()) {
        EXPECT_EQ(l.text.find("did not answer in time"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("Reestablishing"), std::string::npos) << l.text;
    }
}

TEST(ProcessMemory, ReadsALiveProcessOnly) {
    auto own = committedPrivateKb(static_cast<int32_t>(::getpid()));
    ASSERT_TRUE(own.has_value());
    EXPECT_GT(*own, 0);
    EXPECT_FALSE(committedPrivateKb(0).has_value());
    EXPECT_FALSE(committedPrivateKb(INT32_MAX).has_value());
}

// A connector grows a thread per caller lane; their stack reservations must not
// read as memory in use, or MaxMem restarts healthy connectors at every wake.
TEST(ProcessMemory, IdleThreadStacksDoNotCount) {
    const int32_t self = static_cast<int32_t>(::getpid());
    const int64_t before = committedPrivateKb(self).value_or(0);
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int started = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> g(mu);
            ++started;
            cv.notify_all();
            cv.wait(g, [&] { return done; });
        });
    int64_t during = 0;
    {
        std::unique_lock<std::mutex> g(mu);
        cv.wait(g, [&] { return started == 8; });
        during = committedPrivateKb(self).value_or(0);
        done = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
    // Eight reserved stacks are 64 MB; what they really use is a few pages each.
    EXPECT_LT(during - before, 8 * 1024);
}

}  // namespace
}  // namespace quellon::nf20gate::test
