// The frame's life: lazy initialisation, Terminate, calls of any shape by
// name, and the error object that no failure leaves behind.
#include "modules/backoffice/tests/module_fixture.h"

namespace quellon::modules::testing {
namespace {

using ::testing::StartsWith;

// Exercises what the modules share, using Resources as the sample: when initialisation runs, what
// a terminated module answers, and what failures leave in the log and in the error object. Control
// runs from bind through the first command, which initialises, to later commands and finally
// Terminate. Several tests index the raw log lines, where the line written by a successful
// initialisation takes a place of its own and shifts the ones after it.
class Frame : public ModuleFixture {
protected:
    Ref<Resources> module = make<Resources>();
};

// Binding alone does not fail on the missing entry; the command does, with one line and no
// request. The entry is then added to the globals already bound, and the next command succeeds
// without a second bind.
TEST_F(Frame, InitialisesOnTheFirstCommandAndRetriesAfterAFailedInit) {
    globals->deleteValueByKey("InitList");
    bind(*module);
    EXPECT_TRUE(module->call("SelectKeySet", {"ResourceKeySet", table({})}).isEmpty());
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_THAT(log->lines[0], StartsWith("3|QLTellmar.CMLibrary.Init|'InitList' not found"));
    EXPECT_THAT(askedFor(), IsEmpty());

    globals->add("InitList", initList);
    answer({matrix(0, {{"R0010"}})});
    EXPECT_EQ(show(module->call("SelectKeySet", {"ResourceKeySet", table({})})), "R0010");
    // Index 0 still holds the failure from the first attempt, so the success line comes second.
    EXPECT_EQ(log->lines.at(1), "1|QLTellmar.Resources.Init|Module 'Resources' initialized");
    module->call("SelectKeySet", {"ResourceKeySet", table({})});
    EXPECT_EQ(log->lines.size(), 2u) << "initialised once";
}

// The connector service's members are looked up at the first command: a service whose process is gone
// answers none of them, and the command is told as one the ERP gave no answer to; an object that is no
// connector service fails it as before.
TEST_F(Frame, AnInitThatTheServiceGaveNoAnswerToFailsTheCommandAsNoAnswer) {
    // Throws the given code as soon as a member's id is looked up, so initialisation fails before
    // anything can be invoked.
    struct Service final : Object {
        explicit Service(HRESULT code) : code(code) {}
        DispId dispIdOf(std::string_view) const override { throw AutomationError(code, "it does not answer"); }
        Variant invoke(DispId, CallKind, Args) override { return {}; }
        Variant invokeByName(std::string_view, CallKind, Args) override { return {}; }
        HRESULT code;
    };
    // The first code means the other side has gone and must be passed on as no answer. The second
    // means the object lacks the member, and then no error object may remain, which the check
    // below reads as S_OK.
    for (const auto& [lookUp, told] : {std::pair{RPC_E_DISCONNECTED, ERP_E_NOANSWER}, {DISP_E_UNKNOWNNAME, S_OK}}) {
        globals->add("NF20Gateway", Variant(make<Service>(lookUp)));
        // A new module for each round makes sure nothing is held over from the round before.
        Ref<Resources> fresh = make<Resources>();
        bind(*fresh);
        EXPECT_TRUE(fresh->call("SelectKeySet", {"ResourceKeySet", table({})}).isEmpty());
        EXPECT_EQ(errorInfo() ? errorInfo()->code : S_OK, told) << hresultText(lookUp);
    }
}

// Each member keeps its own fallback after Terminate: empty for the select, false for the update
// and Nothing for the command info.
TEST_F(Frame, AfterTerminateACommandLogsNothingAndAnswersItsFallback) {
    bind(*module);
    module->call("SelectKeySet", {"ResourceKeySet", table({})});
    module->call("Terminate");
    EXPECT_TRUE(module->get("Globals").isEmpty());
    log->lines.clear();
    EXPECT_TRUE(module->call("SelectKeySet", {"ResourceKeySet", table({})}).isEmpty());
    EXPECT_EQ(module->call("UpdateRecordSet", {"x", Variant(), Variant()}), Variant(false));
    EXPECT_TRUE(module->call("GetCommandInfo", {"ResourceData"}).isNothing());
    EXPECT_THAT(log->lines, IsEmpty());
    // The one recorded call is the command before Terminate, so the later ones never reached the
    // connector.
    EXPECT_EQ(connector->calls.size(), 1u);
}

TEST_F(Frame, ArgumentsOfAnyShapeNeverRaise) {
    bind(*module);
    const Variant array = ids({"ResourceKeySet"});
    // The list mixes missing, surplus, null and wrongly typed arguments. Terminate has to stay
    // last, since after it commands answer silently and would no longer test their arguments.
    const std::vector<std::pair<const char*, std::vector<Variant>>> calls = {
        {"SelectKeySet", {}},
        {"SelectKeySet", {array, table({})}},
        {"SelectKeySet", {"ResourceKeySet", table({}), 1, 2, 3}},
        {"SelectResultSet", {"ResourceData"}},
        {"SelectResultSet", {"ResourceData", table({{"KeySet", array}}), Variant(), ids({"norm.1"})}},
        {"SelectResultSet", {"ResourceData", table({{"KeySet", "R1"}}), Variant(), table({})}},
        {"SelectResultSet", {"ResourceData", table({{"KeySet", "R1"}}), Variant(), matrix(0, {{"norm.1"}})}},
        {"InsertRecordSet", {Variant::null()}},
        {"UpdateRecordSet", {}},
        {"GetCommandInfo", {}},
        {"GetCommandInfo", {array}},
        {"GetCommandList", {1, 2}},
        {"Terminate", {"x"}},
    };
    // An older error is planted once, so the first call must clear it; the rounds after that show
    // that a call's own failure leaves none behind either.
    setErrorInfo({E_FAIL, "earlier", "an earlier failure"});
    for (const auto& [member, args] : calls) {
        std::vector<Variant> a = args;
        EXPECT_NO_THROW(module->invokeByName(member, Method, a)) << member << " with " << a.size() << " arguments";
        EXPECT_FALSE(errorInfo().has_value()) << member;
    }
    // An error from CMLibrary would mean that initialisation failed, and the calls would then not
    // have got as far as their arguments.
    for (const std::string& line : log->lines) EXPECT_THAT(line, ::testing::Not(StartsWith("3|QLTellmar.CMLibrary")));
}

// The source keeps the caller's spelling, so "resourcedata" is logged in lower case. An array
// can't serve as a command name, so that part of the source stays empty.
TEST_F(Frame, AFailureIsLoggedUnderTheMemberAndTheCommandAsItCame) {
    bind(*module);
    module->call("SelectResultSet", {"resourcedata", table({{"KeySet", "R1"}}), Variant(), Variant()});
    module->call("SelectKeySet", {ids({"ResourceKeySet"}), table({})});
    // Three lines are the initialisation and one for each failing call, which is why the checks
    // start at index 1.
    ASSERT_EQ(log->lines.size(), 3u);
    EXPECT_EQ(log->lines[1], "3|QLTellmar.Resources.SelectResultSet.resourcedata|Parameter 'Fields' cannot be empty");
    EXPECT_THAT(log->lines[2], StartsWith("3|QLTellmar.Resources.SelectKeySet.|"));
}

TEST_F(Frame, TheHostCanLeaveTheErrorTextBehindWhenAFrameAsksForIt) {
    // The shop's template leaves its error description for the host.
    static const std::vector<CommandDef> commands = {
        keySetCommand("Keys", "keys", 27, 1, {byParam(1, "No")}, "Key27:1", {})};
    // A local class can't use automatic variables of the function around it, so the command table
    // it passes on is static.
    struct ShopLike final : ModuleFrame {
        ShopLike() : ModuleFrame({"ISCNav20", "Catalog", true}, commands) {}
        const ClassInfo* classInfo() const noexcept override {
            // The static object is built once and outlives each instance, so the returned pointer
            // stays valid.
            static const ClassInfo info = members(ClassInfo::of<ShopLike>("Test.ShopLike", "{5D6E1F20-3A4B-4C5D-8E9F-0A1B2C3D4E5F}"));
            return &info;
        }
    };
    Ref<ShopLike> shop = make<ShopLike>();
    bind(*shop);
    EXPECT_TRUE(shop->call("SelectKeySet", {"Other", table({})}).isEmpty());
    ASSERT_TRUE(errorInfo().has_value());
    EXPECT_EQ(errorInfo()->description, "Unknown command 'Other'");
    EXPECT_THAT(logged(), ElementsAre("3|ISCNav20.Catalog.SelectKeySet.Other|Unknown command 'Other'"));
    // The next command that works clears the error left by the one before, even though it finds no
    // rows.
    shop->call("SelectKeySet", {"keys", table({})});
    EXPECT_FALSE(errorInfo().has_value());
    // A read the ERP gave no answer to is told apart from the command's other failures.
    for (const auto& [ret, code] : {std::pair{5000, ERP_E_NOANSWER}, {4001, E_FAIL}}) {
        // The copy in the capture is needed because a structured binding can't be captured
        // directly before C++20.
        connector->respond = [ret = ret](const FakeConnector::Call&, Variant&) { return ret; };
        EXPECT_TRUE(shop->call("SelectKeySet", {"keys", table({})}).isEmpty());
        ASSERT_TRUE(errorInfo().has_value()) << ret;
        // Code 5000 is reported as no answer, while 4001 remains a general failure.
        EXPECT_EQ(errorInfo()->code, code) << ret;
    }
}

}  // namespace
}  // namespace quellon::modules::testing
