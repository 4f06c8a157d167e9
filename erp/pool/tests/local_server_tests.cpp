// The service as applications meet it: its own process, started through the
// registry, with a pool of real connector processes on a copy of the demo ERP.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "erp/pool/qap_service.h"
#include "erp/pool/tests/fake_connector.h"
#include "outside/erp/cfront/cfront_api.h"
#include "outside/erp/store/errors.h"
#include "platform/automation/factory.h"

namespace quellon::nf20gate::test {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "pool9-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The live connector processes of this test: the connector program running
// with this test's registry (they are not children of the test process).
std::set<int> connectorProcesses(const fs::path& registry) {
    std::set<int> pids;
    const std::string wanted = "QUELLON_REGISTRY=" + registry.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) != fs::path(CFGATE_PROGRAM)) continue;
        std::ifstream st(entry.path() / "stat");
        std::string line;
        std::getline(st, line);
        auto close = line.rfind(')');
        if (close == std::string::npos || line.substr(close + 2, 1) == "Z") continue;
        std::ifstream env(entry.path() / "environ");
        std::string var;
        while (std::getline(env, var, '\0'))
            if (var == wanted) pids.insert(std::stoi(name));
    }
    return pids;
}

Variant fields(std::initializer_list<int32_t> numbers) {
    std::vector<Variant> v(numbers.begin(), numbers.end());
    return SafeArray::of(std::move(v));
}

Variant filter(int32_t field, const std::string& expression) {
    return SafeArray::of({SafeArray::of({Variant(field), Variant(expression)})});
}

class ServiceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string build = std::string(NF20GATE_ERP_TOOL) + " build " + NF20GATE_DEMO_MANIFEST + " " +
                            (dir.path() / "demo.db").string() + " > /dev/null";
        ASSERT_EQ(std::system(build.c_str()), 0) << build;
        ::setenv("QUELLON_ERP_DIR", dir.path().c_str(), 1);
        ::setenv("QUELLON_REGISTRY", registry().c_str(), 1);
        ::setenv("QUELLON_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
        ::unsetenv("QUELLON_CFRONT_LIBRARY");
        std::string reg = std::string(NF20GATE_REGTOOL) + " " + NF20GATE_PROGRAM + " " + CFGATE_PROGRAM;
        ASSERT_EQ(std::system(reg.c_str()), 0) << reg;
    }
    void TearDown() override {
        ::unsetenv("QUELLON_REGISTRY");
        ::unsetenv("QUELLON_RUNTIME_DIR");
        ::unsetenv("QUELLON_ERP_DIR");
        ::unsetenv("QUELLON_ERP_LOCK_TIMEOUT");
    }
    fs::path registry() const { return dir.path() / "test.reg"; }

    // What an application gives its connector service: the demo server, and the pool's settings.
    static Variant initValues(int connectors) {
        std::vector<Variant> values{"server=demo",      "network=tcp",  "user=QUELLON",
                                    "password=demo",    "company=Demo Company", "webusers=50000",
                                    "ConnectorsCount=" + std::to_string(connectors), "Timeout=20000", "MaxMem=4000000",
                                    "ReconnectInterval=60"};
        return SafeArray::of(values);
    }

    // The service with its connectors on the demo server, each with its ERP session.
    void startService(int connectors = 2) {
        service = createObject("NF20Gateway.QApService");
        ASSERT_EQ(service->call("SetInitValues", {initValues(connectors)}), Variant(1));
        ASSERT_EQ(service->call("Init", {"", Ref<Object>(log)}), Variant(1)) << log->dump();
        // Each connector logs its session into this process through the service.
        ASSERT_TRUE(log->awaitCount(connectors, LogInfo, initialized)) << log->dump();
    }

    // The customer name of C10000, read through the service; answers Ret.
    int32_t readCustomer(Object& service, Variant& name, const std::string& number = "C10000") {
        return service.call("GetRecordCols", {18, filter(1, number), fields({2}), "-", Variant::byRef(name), Variant()})
            .toI4();
    }

    const std::string initialized = "C/FRONT initialized (server: demo, company: Demo Company)";
    const std::string reestablishing =
        "Reestablishing connection (the C/FRONT exception has occured or the former connection was incorrect)";
    TempDir dir;
    Ref<TestLog> log = make<TestLog>();
    Ref<Object> service;
};

TEST_F(ServiceProcess, ReadsThroughItsPoolAndReplacesAKilledConnector) {
    ASSERT_NO_FATAL_FAILURE(startService());
    Variant name;
    EXPECT_EQ(readCustomer(*service, name), 0) << log->dump();
    EXPECT_EQ(name, SafeArray::of({Variant("Cannon Group")}));

    std::set<int> before = connectorProcesses(registry());
    ASSERT_EQ(before.size(), 2u);
    int victim = *before.begin();
    ASSERT_EQ(::kill(victim, SIGKILL), 0);

    // Every connector is visited: the dead one fails its call, which wakes the watchdog.
    service->call("FlushCache");
    ASSERT_TRUE(log->awaitCount(3, LogInfo, initialized)) << log->dump();
    EXPECT_EQ(log->count(LogWarning, reestablishing, "ConnectorStateChecker"), 1) << log->dump();

    std::set<int> after = connectorProcesses(registry());
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.count(victim), 0u);
    for (int i = 0; i < 3; ++i) {
        name = Variant();
        EXPECT_EQ(readCustomer(*service, name), 0) << log->dump();
        EXPECT_EQ(name, SafeArray::of({Variant("Cannon Group")}));
    }
    EXPECT_EQ(service->call("KillGlobalObjects"), Variant(1));
}

// With one connector nobody else can serve: a call that comes while the killed one's
// replacement is opening its ERP session waits for it instead of being turned away. The write
// that found the connector gone was never sent to it: it is answered as not done (4000), not as
// one in doubt.
TEST_F(ServiceProcess, AfterItsOnlyConnectorIsKilledAWriteNeverSentIsNotDoneAndTheNextCallWaitsForTheReplacement) {
    ASSERT_NO_FATAL_FAILURE(startService(1));
    std::set<int> before = connectorProcesses(registry());
    ASSERT_EQ(before.size(), 1u);

    // The replacement logs its session from inside its start, which goes on once the hook returns.
    // A call turned away comes back at once; one that waits is served once the start has ended.
    Variant name;
    std::future<int32_t> next;
    log->onLine([&](const LogLine& l) {
        if (l.level != LogInfo || l.text != initialized || next.valid()) return;
        next = std::async(std::launch::async, [&] { return readCustomer(*service, name); });
        next.wait_for(std::chrono::milliseconds(500));
    });
    const int killed = static_cast<int>(::syscall(SYS_pidfd_open, *before.begin(), 0));
    ASSERT_GE(killed, 0);
    ASSERT_EQ(::kill(*before.begin(), SIGKILL), 0);
    // Gone, its end of every connection closed with it: nothing more can reach it.
    pollfd gone{killed, POLLIN, 0};
    ASSERT_EQ(::poll(&gone, 1, 10000), 1);
    ::close(killed);
    SafeArray values = SafeArray::matrix(0, 1, 0, 0);
    values.at(0, 0) = 2;
    values.at(1, 0) = "Cannon Group Ltd";
    EXPECT_EQ(service->call("PutRecordCols", {18, filter(1, "C10000"), values, Variant()}).toI4(), RetCallFailed)
        << log->dump();

    ASSERT_TRUE(log->awaitCount(2, LogInfo, initialized)) << log->dump();
    ASSERT_TRUE(next.valid());
    EXPECT_EQ(next.get(), 0) << log->dump();
    log->onLine({});
    EXPECT_EQ(name, SafeArray::of({Variant("Cannon Group")}));  // the killed write changed nothing
    EXPECT_EQ(service->call("KillGlobalObjects"), Variant(1));
}

// A pool whose connectors hang in their start (each stopped as it opens its ERP session) answers
// within its start's bound, not after a bound per connector, and leaves none of them running.
TEST_F(ServiceProcess, APoolStartThatHangsEndsWithinItsBoundAndLeavesNoConnectorRunning) {
    log->onLine([&](const LogLine& l) {
        if (l.text == initialized)
            for (int pid : connectorProcesses(registry())) ::kill(pid, SIGSTOP);
    });
    ServiceLog serviceLog;
    serviceLog.attach(Ref<Object>(log));
    ManualPoolClock clock;  // the watchdog stays asleep: it would start them again
    PoolEnvironment env;
    env.clock = &clock;
    env.startBound = std::chrono::seconds(3);
    const auto asked = std::chrono::steady_clock::now();
    auto pool = std::make_unique<CConnectorsPool>(PoolSettings{.connectorsCount = 2, .timeoutMs = 0}, initValues(2),
                                                  Variant(Ref<Object>(log)), serviceLog, env);
    const auto took = std::chrono::steady_clock::now() - asked;
    log->onLine({});
    // The bound, and the time to end what did not answer and to say so.
    EXPECT_LT(took, env.startBound + std::chrono::seconds(5)) << log->dump();
    EXPECT_TRUE(connectorProcesses(registry()).empty()) << log->dump();
    for (int slot = 0; slot < 2; ++slot) EXPECT_NE(pool->status(slot), StatusReady) << slot;
    pool.reset();
}

// A connector stopped (SIGSTOP) while it holds the ERP's write lock, as a hung one would be, leaves its
// pool's question unanswered: it is ended within the question's bound, its lock going with its
// process, and its caller learns it then, in doubt. The connector whose write waited behind the lock
// (longer than the ERP's own lock time-out) answers the question all along, is not ended, and its
// write is done once the lock is free.
TEST_F(ServiceProcess, AConnectorStoppedHoldingTheErpLockIsEndedAndTheWriteBehindItIsDone) {
    ::setenv("QUELLON_ERP_LOCK_TIMEOUT", "1000", 1);
    ServiceLog serviceLog;
    serviceLog.attach(Ref<Object>(log));
    CConnectorsPool pool(PoolSettings{.connectorsCount = 2, .timeoutMs = 20000}, initValues(2),
                         Variant(Ref<Object>(log)), serviceLog);
    ASSERT_EQ(pool.AllocConnector(0), 0) << log->dump();
    ASSERT_EQ(pool.AllocConnector(1), 1) << log->dump();
    const int32_t stuck = pool.processId(0), sound = pool.processId(1);

    // A write at a version long gone: the connector logs its refusal from inside its write
    // transaction, and is stopped right there.
    std::promise<void> stopped;
    log->onLine([&, once = std::make_shared<std::once_flag>()](const LogLine& l) {
        if (l.text.starts_with("Table 18: a record changed since version 1 was read"))
            std::call_once(*once, [&] {
                ::kill(stuck, SIGSTOP);
                stopped.set_value();
            });
    });
    auto stale = std::async(std::launch::async, [&] {
        SafeArray values = SafeArray::matrix(0, 1, 0, 1);
        values.at(0, 0) = CF_VERSION_FIELD;
        values.at(0, 1) = 2;
        values.at(1, 0) = 1;
        values.at(1, 1) = "Stale";
        SafeArray writes = SafeArray::matrix(0, 3, 0, 0);
        writes.at(0, 0) = 18;
        writes.at(1, 0) = filter(1, "C10000");
        writes.at(2, 0) = Variant(std::move(values));
        Variant ret;
        std::vector<Variant> args{Variant(std::move(writes)), Variant::byRef(ret)};
        rpc::ReplyTimeout bound(std::chrono::seconds(60));
        try {
            pool.call(0, CfPutRecords, args);
        } catch (const AutomationError& e) {
            return e.code();
        }
        return S_OK;
    });
    ASSERT_EQ(stopped.get_future().wait_for(RealBound), std::future_status::ready) << log->dump();
    const auto stoppedAt = std::chrono::steady_clock::now();

    Variant ret;
    {
        SafeArray values = SafeArray::matrix(0, 1, 0, 0);
        values.at(0, 0) = 2;
        values.at(1, 0) = "Waited For";
        std::vector<Variant> args{18, filter(1, "C10000"), Variant(std::move(values)), Variant(), Variant::byRef(ret)};
        rpc::ReplyTimeout bound(std::chrono::seconds(60));
        pool.call(1, CfPutRecordCols, args);
    }
    const auto waited = std::chrono::steady_clock::now() - stoppedAt;
    log->onLine({});
    EXPECT_EQ(ret, Variant(0)) << log->dump();
    EXPECT_GT(waited, std::chrono::seconds(2)) << "the write did not wait behind the stopped one's lock";
    const HRESULT inDoubt = stale.get();
    EXPECT_TRUE(inDoubt == RPC_E_DISCONNECTED || inDoubt == RPC_E_SERVER_DIED) << std::hex << inDoubt;
    pool.release(0);
    pool.release(1);

    const std::string ended = ") did not answer in time: it was ended and is replaced";
    EXPECT_EQ(log->count(LogError, "The connector (process " + std::to_string(stuck) + ended, "ConnectorStateChecker"), 1)
        << log->dump();
    EXPECT_EQ(log->count(LogError, "The connector (process " + std::to_string(sound) + ended), 0) << log->dump();
    EXPECT_EQ(pool.processId(1), sound);
    const std::set<int> running = connectorProcesses(registry());
    EXPECT_EQ(running.count(stuck), 0u);
    EXPECT_EQ(running.count(sound), 1u);

    // The stuck one is replaced, and the ERP holds the write that waited.
    ASSERT_TRUE(log->awaitCount(3, LogInfo, initialized)) << log->dump();
    ASSERT_EQ(pool.AllocConnector(1), 1);
    Variant name;
    std::vector<Variant> read{18, filter(1, "C10000"), fields({2}), "-", Variant::byRef(name), Variant(), Variant::byRef(ret)};
    pool.call(1, CfGetRecordCols, read);
    pool.release(1);
    EXPECT_EQ(name, SafeArray::of({Variant("Waited For")}));
}

TEST_F(ServiceProcess, AnERPErrorComesBackWithItsCodeAndTheNextCallFindsASoundConnector) {
    ASSERT_NO_FATAL_FAILURE(startService());
    Variant name;
    // A table the ERP does not know: its own code, above 0xFFFF, comes back unchanged.
    const int32_t unknownTable = static_cast<int32_t>(erp::ErrorCode::UnknownTable);
    ASSERT_EQ(service->call("GetRecordCols", {99999, filter(1, "C10000"), fields({2}), "-", Variant::byRef(name), Variant()})
                  .toI4(),
              unknownTable)
        << log->dump();
    // The connector's log line carries the same code.
    EXPECT_TRUE(std::ranges::any_of(log->lines(), [](const LogLine& l) {
        return l.level == LogError && l.source == "CCFGateway::GetRecordCols" &&
               l.text.starts_with("C/FRONT exception 0x000B044D: ");
    })) << log->dump();

    // That connector now answers 4004 to everything; the very next call must not reach it.
    const auto asked = std::chrono::steady_clock::now();
    name = Variant();
    EXPECT_EQ(readCustomer(*service, name), 0) << log->dump();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(name, SafeArray::of({Variant("Cannon Group")}));

    // It is replaced at once, not at the watchdog's next minute.
    ASSERT_TRUE(log->awaitCount(3, LogInfo, initialized)) << log->dump();
    EXPECT_EQ(log->count(LogWarning, reestablishing, "ConnectorStateChecker"), 1) << log->dump();
    for (int i = 0; i < 4; ++i) {
        name = Variant();
        EXPECT_EQ(readCustomer(*service, name), 0) << log->dump();
        EXPECT_EQ(name, SafeArray::of({Variant("Cannon Group")}));
    }
    EXPECT_EQ(service->call("KillGlobalObjects"), Variant(1));
}

// A filter the ERP refuses is the caller's mistake, not a broken connection:
// its code comes back, and the connector that refused it goes on serving.
TEST_F(ServiceProcess, ARefusedFilterRestartsNoConnector) {
    ASSERT_NO_FATAL_FAILURE(startService());
    const std::set<int> before = connectorProcesses(registry());
    ASSERT_EQ(before.size(), 2u);
    const int32_t badFilter = static_cast<int32_t>(erp::ErrorCode::BadFilter);
    Variant name;
    for (const char* refused : {"C1..C2..C3", "10(", "C1|"}) {
        name = Variant();
        EXPECT_EQ(readCustomer(*service, name, refused), badFilter) << refused << "\n" << log->dump();
        name = Variant();
        EXPECT_EQ(readCustomer(*service, name), 0) << log->dump();
        EXPECT_EQ(name, SafeArray::of({Variant("Cannon Group")}));
    }
    EXPECT_TRUE(std::ranges::any_of(log->lines(), [](const LogLine& l) {
        return l.level == LogError && l.text.starts_with("C/FRONT exception 0x000C04B1: ");
    })) << log->dump();
    // The watchdog looks at a connector that refused at once; a restart would follow within a second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(log->count(LogWarning, reestablishing, "ConnectorStateChecker"), 0) << log->dump();
    EXPECT_EQ(log->count(LogInfo, initialized), 2) << log->dump();
    EXPECT_EQ(connectorProcesses(registry()), before);
    EXPECT_EQ(service->call("KillGlobalObjects"), Variant(1));
}

}  // namespace
}  // namespace quellon::nf20gate::test
