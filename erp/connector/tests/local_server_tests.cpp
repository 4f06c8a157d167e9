// The connector as its pool meets it: a process of its own per creation,
// called by dispatch id, logging back into the caller's process.
#include <stdlib.h>
#include <unistd.h>

#include "erp/connector/return_codes.h"
#include "erp/connector/tests/cfgate_test_support.h"
#include "platform/automation/factory.h"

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
    }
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

}  // namespace
}  // namespace quellon::cfgate::test
