// The service object on in-process connectors: its settings, its control
// members and the forwarding of record calls.
#include <functional>
#include <future>

#include "erp/pool/qap_service.h"
#include "erp/pool/tests/fake_connector.h"
#include "platform/rpc/call_chain.h"

namespace quellon::nf20gate::test {
namespace {

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() { service->setPoolEnvironment(fakes.env()); }
    ~ServiceTest() override { service.reset(); }

    // SetInitValues and Init by name, as the application server calls them.
    void start(const std::vector<std::string>& values) {
        ASSERT_EQ(service->call("SetInitValues", {texts(values)}), Variant(1));
        ASSERT_EQ(service->call("Init", {"", Ref<Object>(logManager)}), Variant(1)) << logManager->dump();
        ASSERT_TRUE(fakes.clock.awaitWaiters(PoolSleepers, RealBound));
    }
    Ref<FakeConnector> connector(int i) {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        return fakes.world.created.at(static_cast<size_t>(i));
    }
    int flushes(int i) {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        return fakes.world.created.at(static_cast<size_t>(i))->flushes;
    }

    FakeSetup fakes;
    Ref<TestLog> logManager = make<TestLog>();
    Ref<CQApService> service = make<CQApService>();
};

TEST_F(ServiceTest, MissingSettingsAreLoggedAndDefaulted) {
    start({"server=demo"});
    std::vector<std::string> expected{
        "The \"ConnectorsCount\" entry in the configuration file is missing (The default value 1 has been used).",
        "The \"MaxMem\" entry in the configuration file is missing (the default value 1048576 KB has been used).",
        "The \"Timeout\" entry in the configuration file is missing (The default value 4294967295 ms has been used).",
        "The \"ReconnectInterval\" entry in the configuration file is missing (The default value 4294967295 min has "
        "been used)."};
    std::vector<std::string> written;
    for (const LogLine& l : logManager->lines())
        if (l.source == "NF20Gateway" && l.level == LogWarning) written.push_back(l.text);
    EXPECT_EQ(written, expected);
    const PoolSettings& s = service->pool()->settings();
    EXPECT_EQ(s.connectorsCount, 1);
    EXPECT_EQ(s.maxMemKb, 1048576);
    EXPECT_EQ(s.timeoutMs, -1);
    EXPECT_EQ(s.reconnectInterval, -1);
    EXPECT_EQ(fakes.world.createdCount(), 1);
    EXPECT_EQ(connector(0)->initValues, texts({"server=demo"}));
}

TEST_F(ServiceTest, SettingsAreLeadingNumbersOfValuesInAnyCase) {
    start({"CONNECTORSCOUNT=2 connectors", "maxmem=512KB", "Timeout=250", "ReconnectInterval=3", "timeout=300"});
    const PoolSettings& s = service->pool()->settings();
    EXPECT_EQ(s.connectorsCount, 2);
    EXPECT_EQ(s.maxMemKb, 512);
    EXPECT_EQ(s.timeoutMs, 300) << "a repeated name keeps its last value";
    EXPECT_EQ(s.reconnectInterval, 3);
    EXPECT_TRUE(logManager->lines().empty()) << logManager->dump();
}

TEST_F(ServiceTest, NoConnectorsMeansEveryCallFindsNone) {
    start({"ConnectorsCount=0", "Timeout=10"});
    EXPECT_TRUE(logManager->has(LogError,
                                "No connection to Navision Financials established (check the \"ConnectorsCount\" entry "
                                "in the configuration file).",
                                "NF20Gateway"));
    EXPECT_EQ(service->call("GetTableInfo", {18}), Variant(RetNoFreeConnector));
}

TEST_F(ServiceTest, ForwardsByDispatchIdWithTheOutParameters) {
    start({"ConnectorsCount=2", "Timeout=0"});
    fakes.world.nextRet = 0;
    Variant result, ret;
    std::vector<Variant> args{18, "filters", "columns", "-", Variant::byRef(result), "keys", Variant::byRef(ret)};
    service->invoke(2, Method, args);
    EXPECT_EQ(ret, Variant(0));
    EXPECT_EQ(result, Variant("row 1000")) << "the first free connector answers";
    auto calls = connector(0)->calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, CfGetRecordCols);
    std::vector<Variant> expected{18, "filters", "columns", "-", Variant(), "keys", Variant()};
    EXPECT_EQ(calls[0].second, expected);

    // Without the trailing Ret the code is the call's result.
    fakes.world.nextRet = 4001;
    EXPECT_EQ(service->call("PutRecordCols", {18, "f", "v", "k"}), Variant(4001));
}

TEST_F(ServiceTest, WritesFlushEveryConnectorAndOtherCallsDoNot) {
    start({"ConnectorsCount=2", "Timeout=0"});
    struct Case {
        const char* member;
        std::vector<Variant> args;
        DispId connectorId;
        int flushes;
    } cases[] = {
        {"GetTableInfo", {18}, CfGetTableInfo, 0},
        {"GetRecordCols", {18, 1, 2, "-", Variant(), 3}, CfGetRecordCols, 0},
        {"GetRecordsetCols", {18, 1, 2, Variant(), 3}, CfGetRecordsetCols, 0},
        {"PutRecordCols", {18, 1, 2, 3}, CfPutRecordCols, 1},
        {"PutDocument", {"S-ORD", 36, 1, 2, 37, 3, 4, Variant()}, CfPutDocument, 1},
        {"DeleteRecordset", {18, 1, 2}, CfDeleteRecordset, 0},
        {"GetCompanies", {Variant()}, CfGetCompanies, 0},
    };
    int total = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.member);
        std::vector<Variant> args = c.args;
        Variant ret = service->invokeByName(c.member, Method, args);
        EXPECT_EQ(ret, Variant(0));
        EXPECT_EQ(connector(0)->calls.back().first, c.connectorId);
        total += c.flushes;
        EXPECT_EQ(flushes(0), total);
        EXPECT_EQ(flushes(1), total);
    }
}

TEST_F(ServiceTest, NoFreeConnectorWithinTheTimeoutIs5000) {
    start({"ConnectorsCount=2", "Timeout=0"});
    auto pool = service->pool();
    ASSERT_EQ(pool->AllocConnector(), 0);
    ASSERT_EQ(pool->AllocConnector(), 1);
    EXPECT_EQ(service->call("GetRecordsetCols", {18, 1, 2, Variant(), 3}), Variant(RetNoFreeConnector));
    EXPECT_TRUE(logManager->has(LogWarning, "Timeout (0 ms)", "CConnectorsPool::AllocConnector"));
}

TEST_F(ServiceTest, AFailedCallIs4000AndADocumentWriteStillFlushes) {
    start({"ConnectorsCount=1", "Timeout=0"});
    // The connector refuses AddOrder with an error result.
    EXPECT_EQ(service->call("AddOrder", {1, 2, 3, 4, Variant()}), Variant(RetCallFailed));
    EXPECT_TRUE(logManager->has(LogError, "Exception: AddOrder is obsolete", "CQApService::AddOrder"))
        << logManager->dump();
    EXPECT_EQ(flushes(0), 1);
}

TEST_F(ServiceTest, ACFrontCodeWakesTheWatchdogAtOnce) {
    start({"ConnectorsCount=2", "Timeout=0"});
    fakes.world.nextRet = 0x10001;
    EXPECT_EQ(service->call("GetTableInfo", {18}), Variant(0x10001));
    // No time has passed, yet every connector is asked.
    EXPECT_TRUE(fakes.world.await([&] {
        return fakes.world.created[0]->isOkCalls == 1 && fakes.world.created[1]->isOkCalls == 1 &&
               fakes.world.probes == 2;
    }));
}

TEST_F(ServiceTest, AConnectorThatAnsweredACFrontCodeServesNoOneUntilReplaced) {
    // The clock stands still, so a caller waits for a slot to come free rather than timing out.
    start({"ConnectorsCount=2", "Timeout=1000"});
    Ref<FakeConnector> broken = connector(0);
    {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        broken->breaksWith = 0x000D0516;  // a duplicate document
    }
    EXPECT_EQ(service->call("PutDocument", {"S-ORD", 36, 1, 2, 37, 3, 4, Variant()}).toI4(), 0x000D0516);
    // Whatever the watchdog is doing meanwhile, the next callers never meet the broken one.
    for (int i = 0; i < 3; ++i) {
        Variant row;
        EXPECT_EQ(service->call("GetRecordCols", {18, 1, 2, "-", Variant::byRef(row), 3}).toI4(), 0);
        EXPECT_NE(row.toText(), "row 1000");
    }
    // The check that the code woke looks at both slots; the memory look-ups come last.
    ASSERT_TRUE(fakes.world.await([&] { return fakes.world.probes >= 2; }));
    {
        std::lock_guard<std::mutex> g(fakes.world.mu);
        EXPECT_EQ(fakes.world.created.size(), 3u);
        EXPECT_EQ(broken->calls.size(), 1u);
        EXPECT_EQ(broken->flushes, 1) << "the write's flush still reaches it";
    }
    // Its replacement has the slot and serves.
    EXPECT_EQ(service->pool()->processId(0), 1002);
    Variant row;
    EXPECT_EQ(service->call("GetRecordCols", {18, 1, 2, "-", Variant::byRef(row), 3}).toI4(), 0);
    EXPECT_EQ(row.toText(), "row 1002");
}

// A connector found dead fails a read (4000); a write it was asked may have been done just before its
// process ended, so its caller hears that the outcome is not known (4006), never that it failed. The
// next call waits for the replacement.
TEST_F(ServiceTest, ADeadConnectorFailsAReadAndLeavesAWriteInDoubt) {
    start({"ConnectorsCount=1", "Timeout=-1"});
    const struct {
        const char* member;
        std::vector<Variant> args;
        int32_t ret;
    } cases[] = {{"GetTableInfo", {18}, RetCallFailed},
                 {"PutRecordCols", {18, 1, 2, 3}, RetOutcomeUnknown},
                 {"PutDocument", {"S-ORD", 36, 1, 2, 37, 3, 4, Variant()}, RetOutcomeUnknown},
                 {"DeleteRecordset", {18, 1, 2}, RetOutcomeUnknown}};
    int made = 1;
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> g(fakes.world.mu);
            fakes.world.nextRecordDies = true;
        }
        std::vector<Variant> args = c.args;
        EXPECT_EQ(service->invokeByName(c.member, Method, args).toI4(), c.ret) << c.member;
        EXPECT_TRUE(logManager->has(LogError, "Exception: The connector process has ended",
                                    std::string("CQApService::") + c.member))
            << c.member;
        EXPECT_EQ(service->call("GetTableInfo", {18}).toI4(), 0) << c.member;
        EXPECT_EQ(fakes.world.createdCount(), ++made) << c.member;
    }
}

// A caller's party holds its connector for its call only: whether the call was answered, broke its
// connector (a C/FRONT code), found it dead or met it ended by the question, the party holds none
// afterwards, and is served before a later caller of another party that holds none.
TEST_F(ServiceTest, APartyHoldsItsConnectorForItsCallOnly) {
    const struct {
        const char* name;
        std::function<void(FakeWorld&)> arrange;
        bool stopped;  // the call waits until the question ends its connector
        int32_t ret;
    } cases[] = {
        {"answered", [](FakeWorld&) {}, false, 0},
        {"a C/FRONT code", [](FakeWorld& w) { w.created[0]->breaksWith = 0x000D0516; }, false, 0x000D0516},
        {"found dead", [](FakeWorld& w) { w.nextRecordDies = true; }, false, RetCallFailed},
        {"ended by the question", [](FakeWorld& w) { w.created[0]->stopped = true; }, true, RetCallFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSetup local;
        Ref<CQApService> svc = make<CQApService>();
        svc->setPoolEnvironment(local.env());
        // The clock stands still but for the question: a caller waits for a slot however long it takes.
        ASSERT_EQ(svc->call("SetInitValues", {texts({"ConnectorsCount=2", "Timeout=1000"})}), Variant(1));
        ASSERT_EQ(svc->call("Init", {"", Ref<Object>(logManager)}), Variant(1));
        ASSERT_TRUE(local.clock.awaitWaiters(PoolSleepers, RealBound));
        {
            std::lock_guard<std::mutex> g(local.world.mu);
            c.arrange(local.world);
        }
        auto call = std::async(std::launch::async, [&] {
            rpc::PartyScope party(1);
            return svc->call("GetTableInfo", {18}).toI4();
        });
        if (c.stopped) {
            ASSERT_TRUE(local.world.await([&] { return local.world.stuckCalls == 1; }));
            local.clock.advance(QuestionPeriod);
        }
        EXPECT_EQ(call.get(), c.ret);

        // Party 9 takes both slots (a broken one once it is replaced); then 1 and 2 wait, in that order.
        std::shared_ptr<CConnectorsPool> pool = svc->pool();
        int held[2] = {-1, -1};
        auto takeBoth = std::async(std::launch::async, [&] {
            rpc::PartyScope other(9);
            held[0] = pool->AllocConnector();
            held[1] = pool->AllocConnector();
        });
        if (takeBoth.wait_for(RealBound) != std::future_status::ready) {
            local.clock.advance(std::chrono::milliseconds(1000));  // they give up
            takeBoth.wait();
        }
        ASSERT_GE(held[0], 0) << "the call kept its slot";
        ASSERT_GE(held[1], 0) << "the call kept its slot";
        std::future<int> waiters[2];
        for (int party : {1, 2}) {
            waiters[party - 1] = std::async(std::launch::async, [&pool, party] {
                rpc::PartyScope scope(static_cast<uint64_t>(party));
                return pool->AllocConnector();
            });
            ASSERT_TRUE(local.clock.awaitWaiters(PoolSleepers + party, RealBound));
        }
        pool->release(held[0]);
        EXPECT_EQ(waiters[0].wait_for(RealBound), std::future_status::ready) << "party 1 still counts a connector";
        pool->release(held[1]);
        EXPECT_EQ(waiters[0].get(), held[0]);
        EXPECT_EQ(waiters[1].get(), held[1]);
    }
}

// A call whose caller had no time left is never sent to a connector: a write so is not done, and
// its caller hears that it failed (4000), not that it is in doubt. The connector stays in service.
TEST_F(ServiceTest, AWriteNeverSentForWantOfTimeIsAPlainFailure) {
    start({"ConnectorsCount=1", "Timeout=0"});
    for (const char* member : {"PutRecordCols", "GetTableInfo"}) {
        SCOPED_TRACE(member);
        std::vector<Variant> args = std::string(member) == "GetTableInfo" ? std::vector<Variant>{18}
                                                                          : std::vector<Variant>{18, 1, 2, 3};
        rpc::ReplyTimeout noTime(std::chrono::milliseconds(0));
        EXPECT_EQ(service->invokeByName(member, Method, args).toI4(), RetCallFailed);
    }
    EXPECT_TRUE(logManager->has(LogError, "Exception: No time was left for the call to the connector",
                                "CQApService::PutRecordCols"))
        << logManager->dump();
    EXPECT_TRUE(connector(0)->calls.empty());
    EXPECT_EQ(service->call("GetTableInfo", {18}), Variant(0));
    EXPECT_EQ(fakes.world.createdCount(), 1) << "a connector that was asked nothing is not replaced";
}

TEST_F(ServiceTest, ControlMembers) {
    EXPECT_EQ(service->call("GetTableInfo", {18}), Variant(RetNotInitialized)) << "no pool before Init";
    EXPECT_EQ(service->call("GetConsoleProgID"), Variant(""));
    EXPECT_EQ(service->call("SetGlobalObjects", {Variant()}), Variant(1));
    EXPECT_EQ(service->call("Refresh", {"x.log"}), Variant(1));
    EXPECT_EQ(service->call("Quit"), Variant());
    service->call("ShowConsole");
    service->call("FlushCache");

    auto errorOf = [&](const char* member, std::initializer_list<Variant> args) {
        try {
            service->call(member, args);
        } catch (const AutomationError& e) {
            return e.code();
        }
        return S_OK;
    };
    EXPECT_EQ(errorOf("SetInitValues", {"server=demo"}), E_INVALIDARG);
    EXPECT_EQ(errorOf("SetInitValues", {SafeArray::of({Variant(1)})}), E_INVALIDARG);
    EXPECT_EQ(errorOf("Init", {"", Variant()}), E_INVALIDARG);
    EXPECT_EQ(errorOf("Init", {"", Variant::nothing()}), E_INVALIDARG);
}

TEST_F(ServiceTest, KillGlobalObjectsQuitsConnectorsAndStopsLogging) {
    start({"ConnectorsCount=2", "Timeout=0"});
    EXPECT_EQ(service->call("KillGlobalObjects"), Variant(1));
    EXPECT_EQ(connector(0)->quits, 1);
    EXPECT_EQ(connector(1)->quits, 1);
    size_t before = logManager->lines().size();
    auto pool = service->pool();
    pool->AllocConnector();
    pool->AllocConnector();
    EXPECT_EQ(service->call("GetTableInfo", {18}), Variant(RetNoFreeConnector));
    EXPECT_EQ(logManager->lines().size(), before);
    EXPECT_EQ(service->initValue("ConnectorsCount"), "");
}

TEST_F(ServiceTest, ASecondInitReplacesThePool) {
    start({"ConnectorsCount=1", "Timeout=0", "MaxMem=1", "ReconnectInterval=1"});
    auto first = service->pool();
    ASSERT_EQ(service->call("Init", {"", Ref<Object>(logManager)}), Variant(1));
    EXPECT_NE(service->pool(), first);
    EXPECT_EQ(fakes.world.createdCount(), 2);
}

}  // namespace
}  // namespace quellon::nf20gate::test
