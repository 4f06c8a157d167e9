// The module host against small test modules served in-process: which
// modules it creates, where it sends each command, what reaches the caller
// and what the modules find in their Globals.
#include <gmock/gmock.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/htable.h"
#include "outside/modulehost/module_host.h"
#include "platform/automation/factory.h"
#include "platform/rpc/call_chain.h"

namespace quellon::modulehost {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What every test module was asked, in order: "<progID> <member> <command>".
std::vector<std::string> journal;

// How one test module class behaves.
struct Script {
    // Name and kind of each offered command. As the routing tests show, kind 1 ends in
    // SelectKeySet, 2 in SelectResultSet, 3 in InsertRecordSet and 4 in UpdateRecordSet.
    std::vector<std::pair<std::string, int16_t>> commands;
    // answer() looks up the case-folded command, so keys here and in the two maps below must be
    // written folded: "itemkeys" serves ItemKeys and itemKEYS alike, while a key "ItemKeys" would
    // never be found and the module would answer Empty.
    std::map<std::string, Variant> answers;        // by command, as the module names it
    std::map<std::string, std::string> failures;   // command -> error description it leaves
    std::map<std::string, HRESULT> failureCodes = {};  // command -> the code it leaves with it (E_FAIL when none)
    // Chooses how GetCommandList behaves; the commands themselves are not affected by it.
    enum class List { Answers, Raises, LeavesError, AnswersNothing } list = List::Answers;
};

// A module class whose behaviour and records are static, because the host creates the instances
// itself and a test holds no pointer to them. Each N is a class of its own with its own script,
// latest arguments and live-object count, while the journal is shared, so the order of calls
// across modules can be checked.
template <int N>
class TestModule final : public Object {
public:
    // Read when a call arrives, not when the module is created, so a test may change answers and
    // failures after init. The command list is different: a change to it shows only when
    // GetCommandList is asked again.
    static inline Script script;
    // The arguments of the latest command, the Globals it found and on whose behalf it ran.
    static inline std::vector<Variant> lastArgs;
    // Keeps the Globals of the latest command alive after the module is gone. SetUp clears
    // lastArgs but neither this nor lastParty, so read them only after a command has run in the
    // same test.
    static inline Variant lastGlobals;
    static inline uint64_t lastParty = 0;

    static std::string progId() { return "Test.Module" + std::to_string(N); }
    // Built once, on first use. N supplies the last digit of the class ID, so it must be a single
    // digit: 10 would make the last group thirteen digits long instead of twelve.
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info =
            ClassInfo::of<TestModule>(progId(), "{7D0C4E2B-91A6-4F3C-B5E8-00000000000" + std::to_string(N) + "}")
                .outMethod("GetCommandList", 1, &TestModule::GetCommandList)
                .outMethod("SelectKeySet", 3, &TestModule::SelectKeySet)
                .outMethod("SelectResultSet", 4, &TestModule::SelectResultSet)
                .outMethod("InsertRecordSet", 5, &TestModule::InsertRecordSet)
                .outMethod("UpdateRecordSet", 6, &TestModule::UpdateRecordSet)
                .method("Terminate", 7, &TestModule::Terminate)
                .get("Globals", 8, &TestModule::getGlobals)
                .put("Globals", 8, &TestModule::putGlobals);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // Journals the call before it looks at the script, so a module whose list fails is still seen
    // to have been asked.
    Variant GetCommandList() {
        journal.push_back(progId() + " GetCommandList");
        if (script.list == Script::List::Raises) throw AutomationError(E_FAIL, "the command table is broken");
        if (script.list == Script::List::AnswersNothing) return Variant();
        // Leaves an error and still goes on to answer a complete table, so a host that looked only
        // at the answer would miss the failure.
        if (script.list == Script::List::LeavesError) setErrorInfo({E_FAIL, progId(), "Unknown command 'x'"});
        Ref<THTable> list = make<THTable>();
        for (const auto& [name, kind] : script.commands) list->add(name, kind);
        return list;
    }
    Variant SelectKeySet(const std::string& command, const Variant& params) {
        return answer("SelectKeySet", command, {command, params});
    }
    Variant SelectResultSet(const std::string& command, const Variant& params, const Variant& calcTable,
                            const Variant& fields) {
        return answer("SelectResultSet", command, {command, params, calcTable, fields});
    }
    Variant InsertRecordSet(const std::string& command, const Variant& params, const Variant& calcTable) {
        return answer("InsertRecordSet", command, {command, params, calcTable});
    }
    Variant UpdateRecordSet(const std::string& command, const Variant& params, const Variant& calcTable) {
        return answer("UpdateRecordSet", command, {command, params, calcTable});
    }
    // Journalled so that a test can tell an orderly end, and its order among the modules, from a
    // plain release.
    void Terminate() {
        journal.push_back(progId() + " Terminate");
        globals_ = Variant();
    }
    Variant getGlobals() { return globals_; }
    void putGlobals(const Variant& g) { globals_ = g; }

private:
    // Modules report failure as the system's modules do: the description in
    // the error object, an empty answer.
    Variant answer(const char* member, const std::string& command, std::vector<Variant> args) {
        // The journal and the three records are written before the script is consulted, so a
        // command that fails leaves its traces too. The journal keeps the caller's spelling of the
        // command; only the lookup key is folded.
        journal.push_back(progId() + " " + member + " " + command);
        lastArgs = std::move(args);
        lastGlobals = globals_;
        lastParty = rpc::currentParty();
        std::string key = text::foldCase(command);
        // A scripted failure wins over a scripted answer: with both set for "login", the module
        // leaves the error and answers Empty.
        if (auto f = script.failures.find(key); f != script.failures.end()) {
            auto code = script.failureCodes.find(key);
            // Nothing is thrown here. The host sees an ordinary return and has to look at the
            // error object to learn of the failure.
            setErrorInfo({code == script.failureCodes.end() ? E_FAIL : code->second, progId(), f->second});
            return Variant();
        }
        auto a = script.answers.find(key);
        return a == script.answers.end() ? Variant() : a->second;
    }
    Variant globals_;
};

using ModuleA = TestModule<1>;
using ModuleB = TestModule<2>;
using ModuleC = TestModule<3>;

// The session's keeper of its ID, as far as the host reads it: the party it names now.
class TestKeeper final : public Object {
public:
    // Has neither a prog ID nor a class ID and is not registered: tests make it directly and hand
    // it over in the globals.
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<TestKeeper>("", "", "TestKeeper").get("party", 7, &TestKeeper::party);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    int32_t party() const { return now; }
    int32_t now = 0;
};

// Builds a table from literal entries. Tests later call add on such a table for a key it already
// has and rely on the new value replacing the old one.
Ref<THTable> table(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Ref<THTable> t = make<THTable>();
    for (const auto& [k, v] : entries) t->add(k, v);
    return t;
}

Variant row(std::vector<Variant> values) { return SafeArray::of(std::move(values)); }

// The value of a key in a table held by a variant.
Variant valueOf(const Variant& t, const char* key) { return objectOf(t).call("getValueByKey", {key}); }

// Fixture with one host per test, created through its prog ID. The member initialisers run when
// the fixture is constructed, which is after SetUpTestSuite, so the host's class is already
// registered when createObject looks for it.
class ModuleHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The host creates its modules by prog ID, so the test classes must be registered before
        // any init; otherwise they would be left out as modules that cannot be created.
        for (const ClassInfo* c : {&THTable::staticClassInfo(), &ModuleA::staticClassInfo(), &ModuleB::staticClassInfo(),
                                   &ModuleC::staticClassInfo(), &ModuleHost::staticClassInfo()})
            registerClassObject(*c);
    }
    // ModuleHostLibrary expects its host from the library and checks that this program's class has
    // no live object, so this registration must not outlast the suite.
    static void TearDownTestSuite() { revokeClassObject(ModuleHost::staticClassInfo()); }
    // Also called by hand for each case of BadConfigurationAndEarlyCallsFailClearly. It renews the
    // scripts, the init list and the globals table, but keeps the host and the stub tables, which
    // belong to the fixture object.
    void SetUp() override {
        journal.clear();
        // Modules 1 and 2 overlap in Items and Login, and Login even differs in kind: 2 here, 3 in
        // module 2. With the default init list module 1 comes first, so Login runs as its
        // SelectResultSet.
        ModuleA::script = {{{"Login", 2}, {"Items", 2}, {"ItemKeys", 1}}, {}, {}};
        ModuleB::script = {{{"Items", 2}, {"Orders", 1}, {"AddItem", 3}, {"SetItem", 4}, {"Login", 3}}, {}, {}};
        // Not in the default init list; a test that wants module 3 has to name it there.
        ModuleC::script = {{{"Prices", 2}}, {}, {}};
        for (auto* last : {&ModuleA::lastArgs, &ModuleB::lastArgs, &ModuleC::lastArgs}) last->clear();
        initList = table({{"ISCModule.1", "Test.Module1"}, {"ISCModule.2", "Test.Module2"}});
        // The keys init reads. The session is among them although modules must not find it in
        // their own Globals, which later tests check.
        globals = table({{"LogManager", Variant(logManager)}, {"NF20Gateway", Variant(gateway)},
                         {"initList", Variant(initList)}, {"session", Variant(session)}});
    }
    // The host goes first, because its release calls Terminate on the modules. Clearing the error
    // object afterwards keeps a description left by this test out of the next one.
    void TearDown() override {
        host.reset();
        clearErrorInfo();
    }
    void init() { host->call("init", {Variant(globals)}); }
    // Empty params are replaced by a new table, so a test that wants the host to receive Empty
    // itself must call the host directly.
    Variant keys(const char* command, Variant params = Variant()) {
        return host->call("makeKeySet", {command, params.isEmpty() ? Variant(make<THTable>()) : params});
    }
    Variant data(const char* command, Variant params = Variant(), Variant fields = row({"norm.1"})) {
        return host->call("makeCalcResultSet", {command, params.isEmpty() ? Variant(make<THTable>()) : params,
                                                Variant(make<THTable>()), fields});
    }
    // The UserInfo that a module finds in its Globals at its next command.
    Variant userInfoSeenByModules() {
        // Asks by running a real command on module 2, so it needs an init list that names that
        // module, adds a line to the journal and replaces the scripted answer of Orders. As Login
        // runs in module 1, it also shows that the login result reaches the other modules.
        ModuleB::script.answers["orders"] = row({"K1"});
        keys("Orders");
        return valueOf(ModuleB::lastGlobals, "UserInfo");
    }

    Ref<THTable> logManager = make<THTable>();
    Ref<THTable> gateway = make<THTable>();
    Ref<THTable> session = make<THTable>();
    Ref<THTable> initList;
    Ref<THTable> globals;
    Ref<Object> host = createObject("QApISC.Connect");
};

TEST_F(ModuleHostTest, CreatesTheModulesInTheOrderOfTheirNumbersAndLeavesOutWhatCannotBeCreated) {
    // Six entries, three modules. The numbers sort as 1, 2, 10 and not as text, which would put 10
    // before 2. The prefix matches in any case and blanks around the prog ID are dropped. Number 3
    // cannot be created, "x" is no number, and OtherModule is another prefix.
    initList = table({{"ISCModule.10", "Test.Module1"}, {"iscmodule.2", "Test.Module2"}, {"ISCModule.3", "No.Such.Module"},
                      {"ISCModule.x", "Test.Module3"}, {"ISCModule.1", " Test.Module3 "}, {"OtherModule.0", "Test.Module1"}});
    // Takes the place of the list that SetUp stored under the same key; assigning the member alone
    // would leave the old list in globals.
    globals->add("initList", Variant(initList));
    ::testing::internal::CaptureStderr();
    init();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(journal, ElementsAre("Test.Module3 GetCommandList", "Test.Module2 GetCommandList",
                                     "Test.Module1 GetCommandList"));
    // A module that cannot be created does not fail init as long as another can, so the message on
    // stderr is the only trace of it.
    EXPECT_THAT(err, HasSubstr("ISCModule.3=No.Such.Module"));
    // One object each proves that the bad entries were ignored: OtherModule.0 would have made a
    // second Module1, and ISCModule.x a second Module3.
    EXPECT_EQ(ModuleA::staticClassInfo().liveObjects(), 1);
    EXPECT_EQ(ModuleC::staticClassInfo().liveObjects(), 1);

    // Items is offered by modules 1 and 2: the one created first (ISCModule.2) runs it.
    journal.clear();
    data("Items");
    EXPECT_THAT(journal, ElementsAre("Test.Module2 SelectResultSet Items"));
}

TEST_F(ModuleHostTest, RoutesEachCommandByKindAndNameWithoutRegardToCase) {
    ModuleA::script.answers = {{"itemkeys", row({"A", "B"})}, {"items", Variant(SafeArray::matrix(0, 0, 0, 0))}};
    ModuleB::script.answers = {{"additem", "NO-7"}, {"setitem", true}};
    init();
    journal.clear();
    // The host matches the name without regard to case but passes on the caller's spelling, as the
    // journal below shows.
    EXPECT_EQ(keys("itemKEYS"), row({"A", "B"}));
    data("ITEMS");
    // Insert and update commands enter through makeCalcResultSet like data commands; the kind in
    // the module's command list decides which member runs.
    Variant inserted = data("additem");
    Variant updated = data("SetItem");
    EXPECT_THAT(journal, ElementsAre("Test.Module1 SelectKeySet itemKEYS", "Test.Module1 SelectResultSet ITEMS",
                                     "Test.Module2 InsertRecordSet additem", "Test.Module2 UpdateRecordSet SetItem"));
    // Insert and update answers come back as the one element of a one-by-one array.
    for (const Variant* one : {&inserted, &updated}) {
        ASSERT_TRUE(one->isArray());
        EXPECT_EQ(one->array().dims(), 2);
        EXPECT_EQ(one->array().size(), 1u);
    }
    // Both dimensions of the wrapping array start at 0.
    EXPECT_EQ(inserted.array().at(0, 0), Variant("NO-7"));
    EXPECT_EQ(updated.array().at(0, 0), Variant(true));

    // A command of another kind, or one nobody offers, is not run anywhere.
    journal.clear();
    const std::pair<const char*, const char*> wrong[] = {
        {"Items", "not a key-set command"},
        {"Nope", "No ISC module offers the command 'Nope'"},
    };
    for (auto [command, text] : wrong) {
        try {
            keys(command);
            ADD_FAILURE() << command;
        } catch (const AutomationError& e) {
            EXPECT_THAT(e.description(), HasSubstr(text));
        }
    }
    try {
        // The reverse mismatch: ItemKeys has kind 1, and makeCalcResultSet takes kinds 2, 3 and 4.
        data("ItemKeys");
        ADD_FAILURE();
    } catch (const AutomationError& e) {
        EXPECT_THAT(e.description(), HasSubstr("not a data, insert or update command"));
    }
    // The refusals came from the host itself, before any module was called.
    EXPECT_TRUE(journal.empty());
}

TEST_F(ModuleHostTest, ACommandAskedAgainIsRoutedAsAtFirstUntilANewInitChangesTheModules) {
    init();
    journal.clear();
    // The second round repeats the first after a refused call, so a route remembered from either
    // kind of request must not disturb the other. Two rounds of three data calls give six journal
    // lines; the refused key-set calls add none.
    for (int i = 0; i < 2; ++i) {
        data("Items");
        data("Items");
        data("items");
        EXPECT_THROW(keys("Items"), AutomationError);  // found as a data command, still no key-set command
    }
    EXPECT_THAT(journal, ElementsAre("Test.Module1 SelectResultSet Items", "Test.Module1 SelectResultSet Items",
                                     "Test.Module1 SelectResultSet items", "Test.Module1 SelectResultSet Items",
                                     "Test.Module1 SelectResultSet Items", "Test.Module1 SelectResultSet items"));

    // Module 2 comes first now: the name asked for before goes to it.
    initList = table({{"ISCModule.1", "Test.Module2"}, {"ISCModule.2", "Test.Module1"}});
    globals->add("initList", Variant(initList));
    // The same host is initialised a second time, so whatever it remembered about Items must go
    // with the old modules.
    init();
    journal.clear();
    data("Items");
    EXPECT_THAT(journal, ElementsAre("Test.Module2 SelectResultSet Items"));
}

TEST_F(ModuleHostTest, PassesArgumentsAndAnswersUnchangedAndGivesEachModuleItsGlobals) {
    // Rows 1 to 2 and columns 3 to 4, with Empty cells beside a text and a date: bounds and cell
    // types that a host has to hand through as they are.
    SafeArray rows = SafeArray::matrix(1, 2, 3, 4);
    rows.at(1, 3) = "x";
    rows.at(2, 4) = Date{45000.5};
    ModuleA::script.answers = {{"items", Variant(rows)}};
    init();
    Ref<THTable> params = table({{"keyset", "A,B"}});
    Ref<THTable> calc = make<THTable>();
    Variant fields = row({"norm.1", "calc.x"});
    Variant answer = host->call("makeCalcResultSet", {"Items", Variant(params), Variant(calc), fields});
    EXPECT_EQ(answer, Variant(rows));
    ASSERT_EQ(ModuleA::lastArgs.size(), 4u);
    EXPECT_EQ(ModuleA::lastArgs[0], Variant("Items"));
    // Compares object identity, not contents: the module must get the caller's own tables and not
    // copies of them.
    EXPECT_EQ(ModuleA::lastArgs[1].object().get(), params.get());
    EXPECT_EQ(ModuleA::lastArgs[2].object().get(), calc.get());
    EXPECT_EQ(ModuleA::lastArgs[3], fields);

    const Variant& g = ModuleA::lastGlobals;
    ASSERT_TRUE(g.isObject());
    // The four are LogManager, NF20Gateway, InitList and UserInfo. Modules get a table with its
    // own set of entries, not the one given to init, which also holds the session.
    EXPECT_EQ(objectOf(g).call("count"), Variant(4));
    EXPECT_EQ(valueOf(g, "LogManager").object().get(), logManager.get());
    EXPECT_EQ(valueOf(g, "NF20Gateway").object().get(), gateway.get());
    EXPECT_EQ(valueOf(g, "InitList").object().get(), initList.get());
    // There is a UserInfo object even before anyone has logged in.
    EXPECT_TRUE(valueOf(g, "UserInfo").isObject());
    // An absent key reads as Empty.
    EXPECT_TRUE(valueOf(g, "session").isEmpty());
}

// The module's text reaches the caller, with its code where the module set one (a write in doubt).
TEST_F(ModuleHostTest, AnErrorDescriptionLeftByAModuleReachesTheCaller) {
    ModuleA::script.failures = {{"itemkeys", "Unknown field 'calc.x'"}};
    ModuleB::script.failures = {{"setitem", "Error 4006 - The outcome of the write is not known"}};
    ModuleB::script.failureCodes = {{"setitem", XACT_E_INDOUBT}};
    ModuleA::script.answers = {{"items", row({"fine"})}};
    init();
    const struct {
        const char* command;
        const char* text;
        HRESULT code;
    } failing[] = {{"ItemKeys", "Unknown field 'calc.x'", E_FAIL},
                   {"SetItem", "Error 4006 - The outcome of the write is not known", XACT_E_INDOUBT}};
    for (auto [command, text, code] : failing) {
        try {
            // SetItem is an update command, so it takes the data entry point; both entry points
            // must report a module's error.
            command == std::string("ItemKeys") ? keys(command) : data(command);
            ADD_FAILURE() << command;
        } catch (const AutomationError& e) {
            // The whole text is compared, so the host may not add a prefix of its own to it.
            EXPECT_EQ(e.description(), text);
            EXPECT_EQ(e.code(), code) << command;
        }
    }
    // A description left over from an earlier call is not this command's.
    setErrorInfo({E_FAIL, "elsewhere", "an older failure"});
    EXPECT_EQ(data("Items"), row({"fine"}));
}

TEST_F(ModuleHostTest, UserInfoIsTheFirstRowOfTheLastSuccessfulLoginUntilLogout) {
    // Rows 5 to 6 and columns 1 to 3: the first row has index 5, so a host that counted from 0 or
    // 1 would miss it.
    SafeArray user = SafeArray::matrix(5, 6, 1, 3);
    user.at(5, 1) = "ANNA";
    user.at(5, 2) = "C-100";
    user.at(5, 3) = 7;
    user.at(6, 1) = "SECOND ROW";
    ModuleA::script.answers = {{"login", Variant(user)}};
    init();
    Ref<THTable> params = table({{"loginname", "ANNA"}, {"password", "secret"}});
    // Four field names for three columns. They pair up by position, webusers.1 with ANNA, 18.1
    // with C-100 and webusers.5 with 7, and webusers.9 is left without a value and gets no entry.
    Variant fields = row({"webusers.1", "18.1", "webusers.5", "webusers.9"});
    host->call("makeCalcResultSet", {"LOGIN", Variant(params), Variant(make<THTable>()), fields});

    Variant info = userInfoSeenByModules();
    EXPECT_EQ(objectOf(info).call("count"), Variant(3));  // the answer has three columns
    EXPECT_EQ(valueOf(info, "webusers.1"), Variant("ANNA"));
    EXPECT_EQ(valueOf(info, "18.1"), Variant("C-100"));
    EXPECT_EQ(valueOf(info, "webusers.5"), Variant(7));
    // UserInfo is built from the answer; the login parameters, the password among them, must not
    // show up in it.
    EXPECT_TRUE(valueOf(info, "password").isEmpty());
    EXPECT_TRUE(valueOf(info, "loginname").isEmpty());

    host->call("logout");
    // After logout UserInfo is an empty table, not a missing entry, so modules can still read from
    // it.
    EXPECT_EQ(objectOf(userInfoSeenByModules()).call("count"), Variant(0));

    // Each way a login fails leaves nobody logged in.
    const std::vector<std::function<void()>> failedLogins = {
        [&] { ModuleA::script.answers["login"] = Variant(); },
        [&] { ModuleA::script.answers["login"] = row({"not", "a", "matrix"}); },
        [&] { ModuleA::script.failures["login"] = "Wrong password"; },
    };
    // Each round first restores the good answer and logs in, then breaks the login in one way and
    // tries again. The third way leaves the good answer in place and adds an error, so the error
    // alone must be enough.
    for (size_t i = 0; i < failedLogins.size(); ++i) {
        SCOPED_TRACE(i);
        ModuleA::script.answers["login"] = Variant(user);
        ModuleA::script.failures.clear();
        data("Login", Variant(params), fields);
        // Without somebody logged in at this point, the count of 0 at the end of the round would
        // prove nothing.
        ASSERT_EQ(objectOf(userInfoSeenByModules()).call("count"), Variant(3));
        failedLogins[i]();
        // Whether a failed login throws or returns is left open; only its effect on UserInfo
        // counts.
        try {
            data("Login", Variant(params), fields);
        } catch (const AutomationError&) {
        }
        EXPECT_EQ(objectOf(userInfoSeenByModules()).call("count"), Variant(0));
    }
}

// Each command calls on behalf of the party that the session's keeper names as it begins (a login
// changes it), and the thread's own party is as it was afterwards. Without a keeper it is nobody's.
TEST_F(ModuleHostTest, EachCommandCallsOnBehalfOfTheSessionsPartyOfNow) {
    ModuleB::script.answers["orders"] = row({"K1"});
    auto keeper = make<TestKeeper>();
    globals->add("SessionKeeper", Variant(keeper));
    init();
    // Gives the thread a party of its own, 3, that differs from the keeper's 5 and 8 and from 0,
    // so a value that was not switched or not restored shows up.
    rpc::PartyScope outside(3);
    for (int32_t party : {5, 8}) {
        // Changed without another init, so the host has to ask the keeper at each command.
        keeper->now = party;
        keys("Orders");
        EXPECT_EQ(ModuleB::lastParty, static_cast<uint64_t>(party));
        EXPECT_EQ(rpc::currentParty(), 3u);
    }
    // The new table has no keeper. The party must then be 0 and not the 3 still in force on the
    // thread, nor the 8 of the last command.
    globals = table({{"initList", Variant(initList)}});
    init();
    keys("Orders");
    EXPECT_EQ(ModuleB::lastParty, 0u);
}

TEST_F(ModuleHostTest, ReleaseTerminatesEveryModuleAndTheSessionIsNeverHeld) {
    // Counted before init and compared after it: the host may use the session and the globals
    // table during the call but must keep a reference to neither.
    int32_t sessionRefs = session->refCount();
    int32_t globalsRefs = globals->refCount();
    init();
    EXPECT_EQ(session->refCount(), sessionRefs);
    EXPECT_EQ(globals->refCount(), globalsRefs);
    journal.clear();
    // Drops the last reference, which ends the modules in the order of their creation.
    host.reset();
    EXPECT_THAT(journal, ElementsAre("Test.Module1 Terminate", "Test.Module2 Terminate"));
    EXPECT_EQ(ModuleA::staticClassInfo().liveObjects(), 0);
    EXPECT_EQ(ModuleB::staticClassInfo().liveObjects(), 0);
}

TEST_F(ModuleHostTest, BadConfigurationAndEarlyCallsFailClearly) {
    const char* beforeInit = "not initialised";
    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and could not form one list.
    for (auto call : {+[](Object& h) { h.call("makeKeySet", {"ItemKeys", Variant()}); },
                      +[](Object& h) { h.call("makeCalcResultSet", {"Items", Variant(), Variant(), Variant()}); },
                      +[](Object& h) { h.call("logout"); }}) {
        try {
            call(*host);
            ADD_FAILURE();
        } catch (const AutomationError& e) {
            EXPECT_THAT(e.description(), HasSubstr(beforeInit));
        }
    }

    // One way to spoil the configuration. The text must appear both in the error of init and in
    // that of the next command.
    struct Case {
        const char* name;
        std::function<void(Ref<THTable>& globals)> arrange;
        const char* text;
    };
    // All cases run on the same host, so each init also has to replace the reason remembered from
    // the case before.
    const Case cases[] = {
        {"no globals", [](Ref<THTable>& g) { g.reset(); }, "global-objects table"},
        {"no init list", [](Ref<THTable>& g) { g->deleteValueByKey("initList"); }, "no init list"},
        {"no module named",
         [](Ref<THTable>& g) { g->add("initList", Variant(table({{"ISCModules", "Test.Module1"}}))); },
         "names no ISC module"},
        {"no module created",
         [](Ref<THTable>& g) { g->add("initList", Variant(table({{"ISCModule.1", "No.Such.Module"}}))); },
         "could be created"},
        {"GetCommandList raises", [](Ref<THTable>&) { ModuleB::script.list = Script::List::Raises; },
         "GetCommandList of the ISC module Test.Module2 failed: the command table is broken"},
        {"GetCommandList leaves an error", [](Ref<THTable>&) { ModuleB::script.list = Script::List::LeavesError; },
         "GetCommandList of the ISC module Test.Module2 failed: Unknown command 'x'"},
        {"GetCommandList answers no table", [](Ref<THTable>&) { ModuleB::script.list = Script::List::AnswersNothing; },
         "GetCommandList of the ISC module Test.Module2 failed: it answered no command table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case, including the list mode set on module 2, which is static and
        // would otherwise persist.
        SetUp();
        // Gets the fixture's own reference, so the first case can reset it and init is then given
        // Empty.
        c.arrange(globals);
        ::testing::internal::CaptureStderr();
        try {
            host->call("init", {globals ? Variant(globals) : Variant()});
            ADD_FAILURE() << "init accepted it";
        } catch (const AutomationError& e) {
            EXPECT_THAT(e.description(), HasSubstr(c.text));
        }
        ::testing::internal::GetCapturedStderr();
        // The host stays usable only for a new init; commands say why it is not ready.
        try {
            keys("ItemKeys");
            ADD_FAILURE() << "a command ran";
        } catch (const AutomationError& e) {
            EXPECT_THAT(e.description(), HasSubstr(c.text));
        }
        // Modules created before init failed must be released again: when module 2 fails in
        // GetCommandList, module 1 may not stay alive.
        EXPECT_EQ(ModuleA::staticClassInfo().liveObjects(), 0);
    }
}

// The library loaded at run time through a registry, as the sessions create it.
TEST(ModuleHostLibrary, IsCreatedByItsProgId) {
    namespace fs = std::filesystem;
    // The process ID in the name keeps runs at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("qapisc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Must be set before the tool is started: the child process inherits it, so the tool writes
    // the registry file that createObject reads afterwards.
    setenv("QUELLON_REGISTRY", (dir / "r.reg").c_str(), 1);
    std::string cmd = std::string(QUELLON_REGTOOL) + " " + QUELLON_QAPISC;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Ref<Object> host = createObject("QApISC.Connect");
    EXPECT_EQ(host->typeName(), "QApISC.Connect");
    EXPECT_EQ(ModuleHost::staticClassInfo().liveObjects(), 0);  // the library's class, not this program's
    try {
        host->call("makeKeySet", {"ItemKeys", Variant()});
        ADD_FAILURE();
    } catch (const AutomationError& e) {
        EXPECT_THAT(e.description(), HasSubstr("not initialised"));
    }
    // The object is let go before its registry and directory are taken away.
    host.reset();
    unsetenv("QUELLON_REGISTRY");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quellon::modulehost
