// Binding to the owner module, logging, init values, error texts and the
// current user's information.
#include <functional>

#include "modules/support/tests/support_doubles.h"

namespace quellon::modules::testing {
namespace {

using InitTest = LibraryTest;

// Each case spoils one global object and binds a fresh library. The expected lines and flags show
// the order of the stages: log manager, then connector, then init list. An object bound before the
// failing stage stays stored although SetParent answers false.
TEST_F(InitTest, StagesReportTheFirstMissingObject) {
    struct Case {
        const char* name;
        std::function<void(THTable&)> change;
        std::vector<std::string> expectedLines;  // regular expressions
        bool loggerStored, connectorStored;
    };
    // Key and value are captured by copy because the returned function runs after replace has
    // returned.
    auto replace = [](const char* key, Variant value) {
        return [key, value](THTable& g) {
            g.deleteValueByKey(key);
            g.add(key, value);
        };
    };
    // The first three cases expect no lines because the log manager itself is unusable, so there
    // is nowhere to report to. From the connector on, the failure is logged at level 3 and names
    // the missing key.
    const std::vector<Case> cases = {
        {"no log manager: nothing can be logged", [](THTable& g) { g.deleteValueByKey("LogManager"); }, {}, false, false},
        {"log manager is a text", replace("LogManager", "log"), {}, false, false},
        {"log manager is Nothing", replace("LogManager", Variant::nothing()), {}, false, false},
        {"no connector", [](THTable& g) { g.deleteValueByKey("NF20Gateway"); },
         {"3\\|QLTellmar\\.CMLibrary\\.Init\\|'NF20Gateway' not found \\(Object required.*\\)"}, true, false},
        {"connector lacks the service's members", replace("NF20Gateway", make<PartialService>()),
         {"3\\|QLTellmar\\.CMLibrary\\.Init\\|'NF20Gateway' not found \\(.*GetTableInfo.*\\)"}, true, false},
        {"init list is a number", replace("InitList", 7),
         {"3\\|QLTellmar\\.CMLibrary\\.Init\\|'InitList' not found \\(Object required.*\\)"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = make<THTable>();
        // The entries are copied into a new table so that one case's change reaches neither the
        // fixture's globals nor the next case.
        for (int32_t i = 0; i < globals->count(); ++i) g->add(globals->getKeyByIndex(i), globals->getValueByIndex(i));
        c.change(*g);
        module->globals = g;
        log->lines.clear();
        // A new library per case starts without stored objects, so the flags checked below
        // describe this binding alone.
        CMLibrary fresh("QLTellmar");
        EXPECT_FALSE(fresh.SetParent(module));
        EXPECT_FALSE(fresh.initialized());
        // This must be an ASSERT: the loop below indexes log->lines by the expected count and
        // would run past the end of a shorter log.
        ASSERT_EQ(log->lines.size(), c.expectedLines.size());
        for (size_t i = 0; i < c.expectedLines.size(); ++i) EXPECT_THAT(log->lines[i], MatchesRegex(c.expectedLines[i]));
        EXPECT_EQ(static_cast<bool>(fresh.Logger()), c.loggerStored);
        EXPECT_EQ(static_cast<bool>(fresh.Connector()), c.connectorStored);
    }
}

// An empty Globals value, a null owner and a text in place of the table all fail before a log
// manager is bound, which is why no line is expected.
TEST_F(InitTest, OwnerWithoutUsableGlobalsFailsQuietly) {
    module->globals = Variant();
    EXPECT_FALSE(lib.SetParent(module));
    EXPECT_FALSE(lib.SetParent(Ref<Object>()));
    module->globals = "not a table";
    EXPECT_FALSE(lib.SetParent(module));
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(InitTest, BindsTheThreeObjectsReadingGlobalsAtEveryStage) {
    EXPECT_TRUE(lib.SetParent(module));
    // One read of Globals for each of the three stages; a library that read once and kept the
    // table would fail here.
    EXPECT_EQ(module->reads, 3);
    EXPECT_EQ(lib.Logger().get(), log.get());
    EXPECT_EQ(lib.Connector().get(), connector.get());
    EXPECT_EQ(lib.InitListTable().get(), initList.get());
    EXPECT_THAT(lines(), IsEmpty());

    // An initialised library takes the new owner without reading Globals again.
    auto other = make<FakeModule>();
    EXPECT_TRUE(lib.SetParent(other));
    EXPECT_EQ(other->reads, 0);
    EXPECT_EQ(module->reads, 3);
}

TEST_F(InitTest, QuitReleasesEverythingAndAllowsANewBinding) {
    // The counts are taken before bind, so finding them equal after Quit shows that the library
    // gave back every reference it took to the log manager and the owner.
    int32_t logRefs = log->refCount(), moduleRefs = module->refCount();
    bind();
    lib.Quit();
    EXPECT_FALSE(lib.initialized());
    EXPECT_FALSE(lib.Connector());
    EXPECT_EQ(log->refCount(), logRefs);
    EXPECT_EQ(module->refCount(), moduleRefs);
    // Quit has released the log manager, so a later WriteLog drops its text without failing.
    lib.WriteLog("Sales", "SelectKeySet", 3, "after quit");
    EXPECT_THAT(lines(), IsEmpty());
    EXPECT_TRUE(lib.SetParent(module));
    EXPECT_TRUE(lib.initialized());
}

TEST_F(LibraryTest, WriteLogNamesTheDeliverableModuleAndProcedure) {
    // Without a bound log manager the text is lost, and it does not turn up after a later binding
    // either.
    lib.WriteLog("Sales", "SelectKeySet", 3, "before init");
    EXPECT_THAT(lines(), IsEmpty());
    CMLibrary validate("QLTellmarValidate");
    ASSERT_TRUE(validate.SetParent(module));
    validate.WriteLog("Sales", "SelectKeySet", 1, "text");
    // The line is made of the level, then the deliverable given to the constructor, the module and
    // the procedure joined by dots, then the text.
    EXPECT_THAT(lines(), ElementsAre("1|QLTellmarValidate.Sales.SelectKeySet|text"));
    // The test passes as long as no exception leaves WriteLog; there is nothing else to check.
    log->broken = true;
    validate.WriteLog("Sales", "SelectKeySet", 1, "lost");  // a failing log manager is no failure of the module
}

TEST_F(LibraryTest, GetValTrimsAndReportsMissingValues) {
    bind();
    setInitValue("Padded", "  7  ");
    setInitValue("Blank", "   ");
    setInitValue("Listed", row({1, 2}));
    struct Case {
        const char* name;
        std::string expected;
        std::vector<std::string> lines;
    };
    // A blank name gives an empty text without a log line, whereas a named value that is absent or
    // holds only spaces is reported at level 2. "padded" finds "Padded", so names are matched
    // without regard to case.
    const std::vector<Case> cases = {
        {"", "", {}},
        {"  ", "", {}},
        {"padded", "7", {}},
        {"Keys", "", {"2|QLTellmar.CMLibrary.GetVal|Value 'Keys' is not set"}},
        {"Blank", "", {"2|QLTellmar.CMLibrary.GetVal|Value 'Blank' is not set"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->lines.clear();
        EXPECT_EQ(lib.GetVal(c.name), c.expected);
        EXPECT_EQ(lines(), c.lines);
    }
    log->lines.clear();
    // A list cannot be given as text, so the answer is empty with one logged line whose wording is
    // left open.
    EXPECT_EQ(lib.GetVal("Listed"), "");
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_THAT(lines()[0], MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.GetVal\\|.+"));
}

TEST_F(LibraryTest, IsBlankCoversEmptyNullAndSpaces) {
    for (const Variant& v : {Variant(), Variant::null(), Variant(""), Variant("   ")}) EXPECT_TRUE(lib.IsBlank(v));
    // The number 0 is a value and so not blank; only empty, null and texts of nothing but spaces
    // are.
    for (const Variant& v : {Variant("x"), Variant(0), Variant(" a ")}) EXPECT_FALSE(lib.IsBlank(v));
    // An array is neither blank nor filled: it raises an error, so callers must not pass one
    // unprepared.
    EXPECT_THROW(lib.IsBlank(row({1})), AutomationError);
}

TEST_F(LibraryTest, GetErrorTextByCodeTableAndMethod) {
    struct Case {
        int32_t code, table;
        const char* method;
        const char* text;
    };
    // Code 0 gives an empty text even when a table and method are passed. Otherwise the method
    // appears when it is not empty and the table when it is not 0, sharing one pair of brackets:
    // 4001 with both gives "(GetRecordCols, Table 36)". Codes -1 and 70000 get no description, not
    // even "Unknown error".
    const Case cases[] = {
        {0, 36, "GetRecordCols", ""},
        {4000, 0, "", "Error 4000 - Unknown error"},
        {4001, 36, "GetRecordCols", "Error 4001 - Exactly one record not found (GetRecordCols, Table 36)"},
        {4002, 0, "", "Error 4002 - Values type mismatch"},
        {4003, 0, "", "Error 4003 - Unknown error"},
        {4004, 0, "GetTableInfo", "Error 4004 - C/FRONT exception (GetTableInfo)"},
        {4005, 0, "PutDocument", "Error 4005 - Document number cannot be assigned (PutDocument)"},
        {4006, 0, "order cannot be add", "Error 4006 - The outcome of the write is not known (order cannot be add)"},
        {5000, 18, "", "Error 5000 - Connection failed (Table 18)"},
        {-1, 18, "", "Error -1 (Table 18)"},
        {70000, 0, "", "Error 70000"},
    };
    for (const Case& c : cases) EXPECT_EQ(lib.GetErrorText(c.code, c.table, c.method), c.text) << c.code;
}

TEST_F(LibraryTest, UserInfoReadsGlobalsAtEveryCall) {
    bind();
    userInfo->add("webusers.1", "JOHN");
    EXPECT_EQ(lib.UserInfo("WEBUSERS.1"), Variant("JOHN"));
    // An unknown key is an ordinary empty answer and logs nothing, unlike a missing UserInfo
    // table.
    EXPECT_TRUE(lib.UserInfo("webusers.2").isEmpty());
    EXPECT_THAT(lines(), IsEmpty());

    auto other = make<THTable>();
    other->add("webusers.1", "JANE");
    // The table is exchanged without a new binding, so a library that kept the first one would
    // still answer JOHN.
    globals->deleteValueByKey("UserInfo");
    globals->add("UserInfo", other);
    EXPECT_EQ(lib.UserInfo("webusers.1"), Variant("JANE"));

    globals->add("UserInfo", "not a table");
    EXPECT_TRUE(lib.UserInfo("webusers.1").isEmpty());
    globals->deleteValueByKey("UserInfo");
    EXPECT_TRUE(lib.UserInfo("webusers.1").isEmpty());
    // A text in place of the table and no entry at all lead to the same message, one line for each
    // call.
    EXPECT_THAT(lines(), ElementsAre("3|QLTellmar.CMLibrary.UserInfo|User informations not found",
                                     "3|QLTellmar.CMLibrary.UserInfo|User informations not found"));
}

}  // namespace
}  // namespace quellon::modules::testing
