// The connector as its pool meets it: a process of its own per creation,
// called by dispatch id, logging back into the caller's process.
#include <stdlib.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "erp/connector/cfront_binding.h"
#include "erp/connector/return_codes.h"
#include "erp/connector/tests/cfgate_test_support.h"
#include "platform/automation/factory.h"
#include "platform/rpc/call_chain.h"

namespace quellon::cfgate::test {
namespace {

class LocalServer : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(demoTemplate(), dir.path() / "demo.db");
        ::setenv("QUELLON_ERP_DIR", dir.path().c_str(), 1);
        ::setenv("QUELLON_REGISTRY", (dir.path() / "test.reg").c_str(), 1);
        ::setenv("QUELLON_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
        // The program finds the library beside its own folder.
        ::unsetenv("QUELLON_CFRONT_LIBRARY");
        std::string cmd = std::string(CFGATE_REGTOOL) + " " + CFGATE_PROGRAM;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void TearDown() override {
        ::unsetenv("QUELLON_REGISTRY");
        ::unsetenv("QUELLON_RUNTIME_DIR");
        ::unsetenv("QUELLON_ERP_LOCK_TIMEOUT");
    }

    // A connector process with its ERP session on the demo server.
    Ref<Object> sessionOn(const Ref<TestLog>& log) {
        Ref<Object> connector = createObject("CFGateway.CFGateway");
        Variant ret;
        std::vector<Variant> init{textArray(demoInitValues()), Ref<Object>(log), Variant::byRef(ret)};
        connector->invoke(15, Method, init);
        EXPECT_EQ(ret, Variant(1)) << log->dump();
        return connector;
    }
    // PutRecordCols of the name of customer C10000; its Ret.
    static int32_t putName(Object& connector, const std::string& name) {
        Variant ret;
        std::vector<Variant> put{18, filterArray({{1, "C10000"}}), fieldValues({{2, Variant(name)}}), Variant(),
                                 Variant::byRef(ret)};
        connector.invoke(4, Method, put);
        return ret.toI4();
    }
    static Variant storedName(Object& connector) {
        Variant result, ret;
        std::vector<Variant> read{18, filterArray({{1, "C10000"}}), fieldList({2}), "-", Variant::byRef(result),
                                  Variant(), Variant::byRef(ret)};
        connector.invoke(2, Method, read);
        return result;
    }
    static int32_t isOk(Object& connector) {
        std::vector<Variant> none;
        return connector.invoke(17, Method, none).toI4();
    }

    // Another ERP session of this process, which holds the database's write lock while it lives.
    struct LockHolder {
        LockHolder() {
            EXPECT_EQ(api.load(CFGATE_CFRONT_LIBRARY), 0);
            api.connectServer("demo", "tcp");
            EXPECT_TRUE(api.login("QUELLON", "demo"));
            api.openCompany("Demo Company");
            api.beginWriteTransaction();
        }
        ~LockHolder() {
            release();
            api.closeCompany();
            api.disconnectServer();
        }
        void release() {
            if (std::exchange(holding, false)) api.abortWriteTransaction();
        }
        CFrontApi api;
        bool holding = true;
    };
    TempDir dir;
};

TEST_F(LocalServer, EachCreationIsAnErpSessionOfItsOwn) {
    Ref<TestLog> log = make<TestLog>();
    Ref<Object> a = createObject("CFGateway.CFGateway");
    Ref<Object> b = createObject("CFGateway.CFGateway");
    int32_t pidA = a->call("GetProcessId").toI4();
    EXPECT_NE(pidA, ::getpid());
    EXPECT_NE(pidA, b->call("GetProcessId").toI4());

    // Init by dispatch id, as the pool calls it: 15 (init values, log manager, Ret).
    Variant ret;
    std::vector<Variant> init{textArray(demoInitValues()), Ref<Object>(log), Variant::byRef(ret)};
    a->invoke(15, Method, init);
    EXPECT_EQ(ret, Variant(1));
    std::vector<Variant> none;
    EXPECT_EQ(a->invoke(13, Method, none), Variant(1)) << log->dump();
    EXPECT_TRUE(log->has(LogInfo, "C/FRONT initialized (server: demo, company: Demo Company)", "CCFGateway::Init"))
        << log->dump();

    // GetRecordCols (2) with its Result and Ret out-parameters.
    Variant result;
    std::vector<Variant> read{18,        filterArray({{1, "C10000"}}), fieldList({2}), "-", Variant::byRef(result),
                              Variant(), Variant::byRef(ret)};
    a->invoke(2, Method, read);
    EXPECT_EQ(ret, Variant(RetOk));
    EXPECT_EQ(result, valueVector({Variant("Cannon Group")}));

    // An argument error comes back as the call's error, its log line into this process.
    std::vector<Variant> bad{18,        filterArray({}),    fieldList({2}), "=", Variant::byRef(result),
                             Variant(), Variant::byRef(ret)};
    try {
        a->invoke(2, Method, bad);
        ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.code(), E_INVALIDARG);
    }
    EXPECT_TRUE(log->has(LogError, "parameter 'SearchMethod' is invalid", "CCFGateway::GetRecordCols"));

    // The other process has no session yet.
    EXPECT_EQ(b->invoke(2, Method, read), Variant());
    EXPECT_EQ(ret, Variant(RetNotInitialized));
    EXPECT_EQ(a->invoke(19, Method, none), Variant(1));
}

// Every write through the pool is followed by a flush of every connector, which
// rewrites the last web user. Two connectors flushing and stamping web users at
// once must neither refuse a write as changed by another user nor end up unusable.
TEST_F(LocalServer, ConnectorsFlushingAndWritingAtOnceRefuseNothing) {
    struct Connector {
        Ref<TestLog> log = make<TestLog>();  // one each: their callbacks come on threads of their own
        Ref<Object> object = createObject("CFGateway.CFGateway");
        std::vector<int32_t> codes;
    };
    Connector connectors[2];
    for (Connector& c : connectors) {
        Variant ret;
        std::vector<Variant> init{textArray(demoInitValues()), Ref<Object>(c.log), Variant::byRef(ret)};
        c.object->invoke(15, Method, init);
        ASSERT_EQ(ret, Variant(1)) << c.log->dump();
    }
    // admin is one user; jdoe, the last one by login, is the record that every flush rewrites.
    const char* users[2] = {"admin", "jdoe"};
    const int rounds = 60;
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k)
        threads.emplace_back([&, k] {
            Connector& c = connectors[k];
            for (int i = 0; i < rounds; ++i) {
                std::vector<Variant> none;
                c.object->invoke(12, Method, none);
                Variant ret;
                std::vector<Variant> put{50000, filterArray({{1, users[k]}}),
                                         fieldValues({{12, Variant("round " + std::to_string(i))}}), Variant(),
                                         Variant::byRef(ret)};
                c.object->invoke(4, Method, put);
                c.codes.push_back(ret.toI4());
            }
        });
    for (std::thread& t : threads) t.join();
    for (Connector& c : connectors) {
        EXPECT_EQ(c.codes, std::vector<int32_t>(rounds, RetOk)) << c.log->dump();
        std::vector<Variant> none;
        EXPECT_EQ(c.object->invoke(17, Method, none), Variant(1)) << c.log->dump();
        EXPECT_EQ(c.log->lines().size(), 1u) << c.log->dump();  // only the Init line
        c.object->invoke(19, Method, none);
    }
}

// A write is committed only while its caller still waits for the answer. Here the ERP's lock is held
// elsewhere until the caller has given up: the connector then rolls the write back, so that a caller
// told that the write failed never finds it done. The same write for a caller that waits is committed.
TEST_F(LocalServer, AWriteIsRolledBackOnceItsCallerNoLongerWaits) {
    Ref<TestLog> log = make<TestLog>();
    Ref<Object> connector = sessionOn(log);
    {
        LockHolder holder;
        rpc::ReplyTimeout limit(std::chrono::milliseconds(500));
        try {
            putName(*connector, "Given Up");
            ADD_FAILURE() << "the write answered while the lock was held";
        } catch (const AutomationError& e) {
            EXPECT_EQ(e.code(), RPC_E_TIMEOUT);
        }
    }
    // The connector serves one call at a time: this read comes after the write has ended.
    EXPECT_EQ(storedName(*connector), valueVector({Variant("Cannon Group")}));
    EXPECT_TRUE(log->has(LogError, "The caller no longer waits for the answer: the write is rolled back",
                         "CCFGateway::PutRecordCols"))
        << log->dump();

    EXPECT_EQ(putName(*connector, "Waited For"), RetOk) << log->dump();
    EXPECT_EQ(storedName(*connector), valueVector({Variant("Waited For")}));
    std::vector<Variant> none;
    connector->invoke(19, Method, none);
}

// The ERP stops waiting for its write lock after a time of its own. A write whose caller has a bound
// asks for the lock again while its caller waits, and is done once the lock comes; one whose caller
// has none gets the ERP's code. Either way the connector stays sound: another session held the lock.
TEST_F(LocalServer, AWriteWaitsForTheErpLockAsLongAsItsCallerAndALockTimeOutLeavesTheConnectorSound) {
    ::setenv("QUELLON_ERP_LOCK_TIMEOUT", "200", 1);
    Ref<TestLog> log = make<TestLog>();
    Ref<Object> connector = sessionOn(log);
    LockHolder holder;
    EXPECT_EQ(putName(*connector, "Unbounded"), CF_ERROR_LOCK_TIMEOUT) << log->dump();
    EXPECT_EQ(isOk(*connector), 1) << "a lock held elsewhere says nothing about this session";

    // Let go after several of the ERP's time-outs, well within the caller's bound.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        holder.release();
    });
    int32_t ret = -1;
    {
        rpc::ReplyTimeout limit(std::chrono::seconds(30));
        ret = putName(*connector, "Waited For");
    }
    letGo.join();
    EXPECT_EQ(ret, RetOk) << log->dump();
    EXPECT_EQ(storedName(*connector), valueVector({Variant("Waited For")}));
    EXPECT_EQ(isOk(*connector), 1);
    std::vector<Variant> none;
    connector->invoke(19, Method, none);
}

}  // namespace
}  // namespace quellon::cfgate::test
