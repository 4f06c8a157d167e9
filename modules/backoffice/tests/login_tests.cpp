// Login: the user is read by the exact login name and the password compared
// here; permissions, components and the last-login stamp.
#include <chrono>
#include <functional>

#include "modules/backoffice/tests/module_fixture.h"
#include "platform/os/clock.h"

namespace quellon::modules::testing {
namespace {

// The module member is initialised before the constructor body runs, so bind can already hand it
// the globals there. The base fixture keeps its own reference and sends Terminate after this
// class's members are gone.
class LoginTest : public ModuleFixture {
protected:
    LoginTest() { bind(*module); }
    // An Empty name or password is left out of the parameter table altogether, so a test can tell
    // a missing parameter from a text of blanks. The default fields ask for columns 1, 2 and 8,
    // which is the column order of the Jdoe row.
    Variant login(Variant name, Variant password, Variant fields = ids({"webusers.1", "webusers.2", "webusers.8"})) {
        Ref<THTable> params = make<THTable>();
        if (!name.isEmpty()) params->add("LoginName", name);
        if (!password.isEmpty()) params->add("Password", password);
        return module->call("SelectResultSet", {"Login", Variant(params), table({}), fields});
    }
    Ref<Login> module = make<Login>();
};

// One record in the order of the default fields: login name in column 1, password in column 2, and
// column 8. A test that asks for other fields has to script its own matrix, as the connector
// double does not rearrange columns.
const Variant Jdoe = matrix(0, {{"jdoe", "Secret", "John"}});

// The blanks around the name and after the password are dropped before use: " jdoe " is asked for
// as jdoe, and "Secret " matches "Secret". The password column keeps its place in the answer but
// comes back blank, hence the two commas in a row.
TEST_F(LoginTest, TheRightPasswordAnswersTheUsersRowWithoutIt) {
    answer({Jdoe});
    EXPECT_EQ(show(login(" jdoe ", "Secret ")), "jdoe,,John");
    // The password is no filter: only the name, as one exact value.
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 50000 [1:jdoe] cols(1,2,8) key(1)"));
    EXPECT_THAT(logged(), IsEmpty());
}

struct Attempt {
    const char* name;
    const char* password;
    const char* filter;  // the name as the connector is asked for it
};

// Each attempt must make exactly one read and log nothing, so a wrong password looks no different
// from an unknown name, in the answer as in the log.
class WrongLogins : public LoginTest, public ::testing::WithParamInterface<Attempt> {};

// The connector answers jdoe's record whatever it is asked: the comparison alone decides.
TEST_P(WrongLogins, AnswerNothingAndLogNothing) {
    answer({Jdoe});
    EXPECT_TRUE(login(GetParam().name, GetParam().password).isEmpty());
    EXPECT_THAT(askedFor(), ElementsAre(std::string("GetRecordsetCols 50000 [1:") + GetParam().filter +
                                        "] cols(1,2,8) key(1)"));
    EXPECT_THAT(logged(), IsEmpty());
}

// The passwords differ from "Secret" by case, by a wildcard or by being empty, and none may match.
// The names show that characters with a meaning in filters are quoted: "jdoe|admin" is asked for
// as 'jdoe|admin', one value and not two alternatives. JDOE is passed on in its own case and still
// fails, although the record returned holds the right password.
INSTANTIATE_TEST_SUITE_P(All, WrongLogins,
                         ::testing::Values(Attempt{"jdoe", "secret", "jdoe"}, Attempt{"jdoe", "Secre*", "jdoe"},
                                           Attempt{"jdoe", "", "jdoe"}, Attempt{"JDOE", "Secret", "JDOE"},
                                           Attempt{"*", "Secret", "'*'"}, Attempt{"jdoe|admin", "Secret", "'jdoe|admin'"},
                                           Attempt{"j@doe", "Secret", "'j@doe'"}, Attempt{"", "", "''"}));

// Two answers are queued because each login makes one read. The first call sends no password
// parameter at all, the second one of blanks only; both must equal the stored empty password.
TEST_F(LoginTest, AUserWithAnEmptyPasswordLogsInWithAnEmptyOrBlankOne) {
    answer({matrix(0, {{"anonymous", "", ""}}), matrix(0, {{"anonymous", "", ""}})});
    EXPECT_EQ(show(login("anonymous", Variant())), "anonymous,,");
    EXPECT_EQ(show(login("anonymous", "   ")), "anonymous,,");
}

// The fields decide the order of the columns read. Prefixes match in either case, and "18.5" is
// dropped as it names another table, which leaves cols(2,1,9). The password is therefore found in
// the first column and blanked there, and the second record "x,y,z" is ignored.
TEST_F(LoginTest, OnlyTheFirstRecordCountsAndColumnsFollowFields) {
    answer({matrix(0, {{"Secret", "jdoe", "Doe"}, {"x", "y", "z"}})});
    EXPECT_EQ(show(login("jdoe", "Secret", ids({"webusers.2", "WEBUSERS.1", "18.5", "Webusers.9"}))), ",jdoe,Doe");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 50000 [1:jdoe] cols(2,1,9) key(1)"));
}

// The comparison needs both the name and the password column, so a field list lacking either is
// refused before a read is made.
TEST_F(LoginTest, FieldsMustNameTheLoginAndThePassword) {
    EXPECT_TRUE(login("jdoe", "Secret", Variant()).isEmpty());
    EXPECT_TRUE(login("jdoe", "Secret", ids({"webusers.1", "webusers.3"})).isEmpty());
    EXPECT_TRUE(login("jdoe", "Secret", Variant(42)).isEmpty());
    EXPECT_THAT(askedFor(), IsEmpty());
    // Three calls give four lines: the value 42 is no list of fields, so RefreshFields logs a line
    // at level 2 first, and then the command finds webusers.1 missing.
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "3|QLTellmar.Login.SelectResultSet.Login|Parameter 'Fields' cannot be empty");
    EXPECT_EQ(lines[1], "3|QLTellmar.Login.SelectResultSet.Login|Required field 'webusers.2' is missing in parameter "
                        "'Fields'");
    EXPECT_THAT(lines[2], ::testing::StartsWith("2|QLTellmar.CMLibrary.RefreshFields|"));
    EXPECT_EQ(lines[3], "3|QLTellmar.Login.SelectResultSet.Login|Required field 'webusers.1' is missing in parameter "
                        "'Fields'");
}

// The user comes from UserInfo and not from the parameters. Without webusers.1 there the command
// answers Nothing and does not read. A name holding "|" is quoted, so it cannot select the
// permissions of two users.
TEST_F(LoginTest, PermissionsOfTheCurrentUserAsATable) {
    EXPECT_TRUE(module->call("SelectResultSet", {"GetPermissions", Variant(), Variant(), Variant()}).isNothing());
    EXPECT_THAT(askedFor(), IsEmpty());
    userInfo->add("webusers.1", "jdoe|admin");
    answer({matrix(0, {{"S / Customers", true}, {"I / Items", false}})});
    Variant got = module->call("SelectResultSet", {"getpermissions", Variant(), Variant(), Variant()});
    EXPECT_EQ(entries(got), "S / Customers=True;I / Items=False");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 50001 [1:'jdoe|admin'] cols(2,3) key(1)"));
    // The single scripted answer is used up by now, so this read finds no records, and that gives
    // Nothing rather than an empty table.
    EXPECT_TRUE(module->call("SelectResultSet", {"GetPermissions", Variant(), Variant(), Variant()}).isNothing());
    EXPECT_THAT(logged(), IsEmpty());
}

// The read carries no filter, since the components are the same for whoever asks; UserInfo stays
// empty in this test. The second call has no scripted answer left and gives Nothing.
TEST_F(LoginTest, ComponentsNeedNoUser) {
    answer({matrix(0, {{"bCustNew", "S / Customers - New"}})});
    Variant got = module->call("SelectResultSet", {"GetComponents", Variant(), Variant(), Variant()});
    EXPECT_EQ(entries(got), "bCustNew=S / Customers - New");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 50002 cols(1,2) key(1)"));
    EXPECT_TRUE(module->call("SelectResultSet", {"GetComponents", Variant(), Variant(), Variant()}).isNothing());
}

TEST_F(LoginTest, LastLoginStampsFieldTwelveOfTheCurrentUser) {
    using namespace std::chrono;
    // The moment is fixed in UTC, while the expected text is made with localtime further down, so
    // the test holds in whatever time zone it runs.
    const auto at = sys_days{year{2026} / December / 14} + hours{9} + minutes{5} + seconds{7};
    os::setClock([at] { return at; });
    userInfo->add("webusers.1", "jdoe");
    EXPECT_EQ(module->call("UpdateRecordSet", {"LastLogin", Variant(), Variant()}), Variant(true));
    // The fixed clock is taken away before the first ASSERT, which would leave the test at once on
    // a failure and let the fixed time reach later tests.
    os::setClock({});
    ASSERT_EQ(connector->calls.size(), 1u);
    EXPECT_EQ(describe(connector->calls[0]), "PutRecordCols 50000 [1:jdoe] key(1)");
    const Variant& values = connector->calls[0].values;
    // The field number must be sent as a 16-bit integer. The text comparison below would not
    // notice another type, as 12 reads the same.
    EXPECT_EQ(values.array().at(0, 0).type(), VarType::I2);
    const time_t t = system_clock::to_time_t(at);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    EXPECT_EQ(show(values), std::string("12;") + expected);
}

// Without a user the command fails before writing, so only the second call meets Ret 4001. The log
// source repeats the command as the caller spelt it, hence "lastlogin" in the second line.
TEST_F(LoginTest, LastLoginFailsWithoutAUserOrWhenTheRecordCannotBeWritten) {
    EXPECT_EQ(module->call("UpdateRecordSet", {"LastLogin", Variant(), Variant()}), Variant(false));
    userInfo->add("webusers.1", "jdoe");
    connector->respond = [](const FakeConnector::Call&, Variant&) { return 4001; };
    EXPECT_EQ(module->call("UpdateRecordSet", {"lastlogin", Variant(), Variant()}), Variant(false));
    EXPECT_THAT(logged(),
                ElementsAre("3|QLTellmar.Login.UpdateRecordSet.LastLogin|'Login name' cannot be empty in user "
                            "informations",
                            "3|QLTellmar.Login.UpdateRecordSet.lastlogin|Error 4001 - Exactly one record not found "
                            "(PutRecordCols, Table 50000)"));
}

// A read the ERP gave no answer to (no connector in time, a call that failed or was never sent, the
// service's process gone) is told to the host as such: never as no such user, no permissions or no
// components. Any other failure stays the back office's fallback alone, its error object cleared.
TEST_F(LoginTest, AReadThatGotNoAnswerIsToldAsSuchAndNeverAsNoUserOrNoPermissions) {
    // One way for a read to fail: the connector either returns a code or raises, and both have to
    // end in the same kind of report.
    struct Failure {
        const char* what;
        std::function<int32_t()> answer;  // the Ret, or raises
        HRESULT told;                     // the error object's code after the command; S_OK when cleared
    };
    // Only the last entry is an answer from the ERP itself, so it alone leaves the error object
    // cleared. The two that throw stand for automation errors, which never reach the caller as
    // exceptions: the command still answers Empty.
    const Failure failures[] = {
        {"no connector in time", [] { return 5000; }, ERP_E_NOANSWER},
        {"a call that failed or was never sent", [] { return 4000; }, ERP_E_NOANSWER},
        {"before Init", [] { return 4003; }, ERP_E_NOANSWER},
        {"a connector out of use", [] { return 4004; }, ERP_E_NOANSWER},
        {"the service's process gone", []() -> int32_t { throw AutomationError(RPC_E_DISCONNECTED, "gone"); }, ERP_E_NOANSWER},
        {"no reply in time", []() -> int32_t { throw AutomationError(RPC_E_TIMEOUT, "late"); }, ERP_E_NOANSWER},
        {"the ERP's own error", [] { return 0x000D0516; }, S_OK},
    };
    // GetPermissions needs a current user to get as far as its read; without one it would answer
    // before meeting the failure.
    userInfo->add("webusers.1", "jdoe");
    for (const Failure& f : failures) {
        connector->respond = [&](const FakeConnector::Call&, Variant&) { return f.answer(); };
        for (const char* command : {"Login", "GetPermissions", "GetComponents"}) {
            Ref<THTable> params = make<THTable>();
            params->add("LoginName", "jdoe");
            params->add("Password", "Secret");
            // Login refuses an empty field list before reading, so it gets the two fields it
            // requires. The other two commands work without fields.
            const Variant fields = std::string(command) == "Login" ? ids({"webusers.1", "webusers.2"}) : Variant();
            const Variant answer = module->call("SelectResultSet", {command, Variant(params), table({}), fields});
            EXPECT_TRUE(answer.isEmpty()) << f.what << " " << command;
            EXPECT_EQ(errorInfo() ? errorInfo()->code : S_OK, f.told) << f.what << " " << command;
        }
    }
    // What an earlier command met tells nothing of a later one's own failure.
    connector->respond = [](const FakeConnector::Call&, Variant&) { return 5000; };
    // This leaves ERP_E_NOANSWER in the error object. The login after it fails on its missing
    // fields without reading, and must clear that code instead of passing it on as its own.
    module->call("SelectResultSet", {"GetPermissions", Variant(), Variant(), Variant()});
    EXPECT_EQ(errorInfo() ? errorInfo()->code : S_OK, ERP_E_NOANSWER);
    EXPECT_TRUE(login("jdoe", "Secret", Variant()).isEmpty());
    EXPECT_FALSE(errorInfo().has_value());
}

// Login is a command of SelectResultSet only; asking for it as a key set logs one line and gives
// Empty.
TEST_F(LoginTest, NoKeySetOrInsertCommands) {
    EXPECT_TRUE(module->call("SelectKeySet", {"Login", Variant()}).isEmpty());
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmar.Login.SelectKeySet.Login|Unknown command 'Login'"));
}

}  // namespace
}  // namespace quellon::modules::testing
