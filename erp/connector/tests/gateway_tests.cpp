// The connector object's life, its return codes and its argument errors.
#include <unistd.h>

#include <cstdlib>

#include "erp/connector/messages.h"
#include "erp/connector/return_codes.h"
#include "erp/connector/tests/cfgate_test_support.h"
#include "outside/erp/store/errors.h"

namespace quellon::cfgate::test {
namespace {

using Init = GatewayTest;
using Arguments = GatewayTest;
using Codes = GatewayTest;

// Turns an AutomationError thrown by a call into its HRESULT so that tests can compare it. The
// connector reports trouble in two ways: malformed arguments and refused methods throw, while
// operations that ran or were turned away return a code. S_OK here therefore means only that
// nothing was thrown, because the returned code is dropped. Other exceptions pass through.
HRESULT codeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AutomationError& e) {
        return e.code();
    }
    return S_OK;
}

TEST_F(Init, OpensTheCompanyAndLogsTheSession) {
    // Names are found without regard to case.
    ASSERT_TRUE(init({"-server", "SERVER=demo", "-company", "Company=Demo Company"})) << log->dump();
    EXPECT_TRUE(log->has(LogInfo, "C/FRONT initialized (server: demo, company: Demo Company)", "CCFGateway::Init"));
    EXPECT_EQ(gateway->IsOk(), 1);
    // The connector runs inside the calling process, so its process number is the test's own.
    EXPECT_EQ(gateway->GetProcessId(), ::getpid());
}

// Settings to change before init, and the log line that tells why it failed. A leading minus takes
// a setting out, and name=value sets it.
struct FailedInit {
    std::vector<std::string> changes;
    int level;
    std::string text;
};

TEST_F(Init, RefusesIncompleteSettingsButAnswersOne) {
    // A text such as abc is read as table number 0, hence the same warning as for webusers=0. An
    // empty value counts as missing. The unknown company fails only when it is opened, so its row
    // looks for the last step logged, an information line.
    const std::vector<FailedInit> cases{
        {{"-webusers"}, LogError, "missing webusers table no. in .ini file"},
        {{"webusers=0"}, LogWarning, "invalid webusers table no. (0) in .ini file"},
        {{"webusers=abc"}, LogWarning, "invalid webusers table no. (0) in .ini file"},
        {{"-server"}, LogError, "missing server name in .ini file"},
        {{"network="}, LogError, "missing network type in .ini file"},
        {{"-user"}, LogError, "missing user name in .ini file"},
        {{"-company"}, LogError, "missing company name in .ini file"},
        {{"company=Nobody Ltd"}, LogInfo, "opening (company: Nobody Ltd)"},
    };
    for (const FailedInit& c : cases) {
        log->clear();
        EXPECT_FALSE(init(c.changes)) << c.text;
        EXPECT_TRUE(log->has(c.level, c.text)) << log->dump();
        EXPECT_TRUE(log->has(LogError, "cannot initialize C/FRONT", "CCFGateway::Init")) << c.text;
        EXPECT_EQ(gateway->IsOk(), 0);
        Variant result;
        // A failed init leaves the connector uninitialized, so operations answer RetNotInitialized
        // and not RetNotUsable.
        EXPECT_EQ(gateway->GetTableInfo(18, Out<Variant>(&result)), RetNotInitialized) << c.text;
    }
}

TEST_F(Init, NeverLogsThePassword) {
    EXPECT_FALSE(init({"password=wrong-secret"}));
    EXPECT_TRUE(log->has(LogInfo, "logging (user: QUELLON, password: ***)")) << log->dump();
    // Every line is searched, not just the login line, since an error text could repeat the
    // password as well.
    for (const LogLine& l : log->lines()) EXPECT_EQ(l.text.find("wrong-secret"), std::string::npos) << l.text;
}

TEST_F(Init, WithoutPasswordWarnsAndStillConnects) {
    std::string cmd = std::string(CFGATE_ERP_TOOL) + " user " + (dir.path() / "demo.db").string() + " GUEST ''";
    // Adds a user to this test's own database, so that there is a login that works without the
    // password setting.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(init({"-password", "user=GUEST"})) << log->dump();
    EXPECT_TRUE(log->has(LogWarning, "missing user password in .ini file")) << log->dump();
    // The demo user has a password: the login is refused after the same warning.
    EXPECT_FALSE(init({"-password"}));
    EXPECT_TRUE(log->has(LogInfo, "logging (user: QUELLON, password: ***)")) << log->dump();
}

TEST_F(Init, WithoutCompanyListsCompaniesOnly) {
    // The company name is still among the settings; it is reported as unnecessary and does not
    // make init fail.
    ASSERT_TRUE(init({"NFDontOpenCompany=1"})) << log->dump();
    EXPECT_TRUE(log->has(LogInfo,
                         "company name 'Demo Company' is unnecessary when key 'NFDontOpenCompany=1' is "
                         "defined in .ini file"));
    Variant companies;
    EXPECT_EQ(gateway->GetCompanies(Out<Variant>(&companies)), RetOk);
    EXPECT_EQ(companies, textArray({"Demo Company"}));
    // No company is open, so company tables cannot be read.
    Variant result;
    // The ERP's own code comes back here, because the connector itself is initialized and the
    // missing company is found only when the table is read.
    EXPECT_EQ(gateway->GetRecordsetCols(18, Variant(), fieldList({1}), Out<Variant>(&result), Variant()),
              static_cast<int32_t>(erp::ErrorCode::NoCompany));
}

TEST_F(Init, AMissingLibraryIsLoggedWithItsFolder) {
    ::setenv("QUELLON_CFRONT_LIBRARY", (dir.path() / "none" / "libcfront.so").c_str(), 1);
    EXPECT_FALSE(init());
    // The expected line is built from the connector's own message template, so a new wording needs
    // no change here. It names the folder of the library, not the file.
    std::string expected = formatMessage(MsgLibraryMissing, 2, (dir.path() / "none").string());
    EXPECT_TRUE(log->has(LogError, expected)) << log->dump();
}

TEST_F(Init, ALibraryOlderThanVersion10IsRefused) {
    ::setenv("QUELLON_CFRONT_VERSION", "9", 1);
    EXPECT_FALSE(init());
    // A library that is too old gives the same message as a missing one, told apart by -1 in place
    // of 2.
    EXPECT_TRUE(log->has(LogError,
                         formatMessage(MsgLibraryMissing, -1, fs::path(CFGATE_CFRONT_LIBRARY).parent_path().string())))
        << log->dump();
}

TEST_F(Init, InitValuesMustBeTexts) {
    // A single text is refused because the settings must come as an array; below, one number among
    // the texts is enough to refuse the array.
    EXPECT_EQ(codeOf([&] { gateway->Init(Variant("server=demo"), Variant()); }), E_INVALIDARG);
    EXPECT_EQ(codeOf([&] {
                  gateway->Init(valueVector({Variant("server=demo"), Variant(1)}), Variant());
              }),
              E_INVALIDARG);
}

TEST_F(Codes, QuitEndsLoggingAndAddOrderIsRefused) {
    ASSERT_TRUE(init());
    std::vector<Variant> none;
    // Called by its number with no arguments, and further down with four. Both give E_NOTIMPL, so
    // the refusal does not depend on the arguments.
    EXPECT_EQ(codeOf([&] { gateway->invoke(11, Method, none); }), E_NOTIMPL);
    EXPECT_TRUE(log->has(LogError, "AddOrder is obsolete. Use PutDocument instead.", "CCFGateway::AddOrder"));
    // By name, the last out-parameter is the call's result.
    EXPECT_EQ(gateway->call("Quit"), Variant(1));
    // Counted after Quit, which may log lines itself. From here on the refusal still throws but
    // must add nothing to the log.
    size_t before = log->lines().size();
    std::vector<Variant> args{Variant(), Variant(), Variant(), Variant()};
    EXPECT_EQ(codeOf([&] { gateway->invoke(11, Method, args); }), E_NOTIMPL);
    EXPECT_EQ(log->lines().size(), before);
}

TEST_F(Codes, AC_FRONTErrorMakesEveryLaterOperationAnswer4004) {
    ASSERT_TRUE(init());
    // Table 99999 does not exist, which makes C/FRONT raise an error. Table 18 is valid, so its
    // refusal below comes from the state left by that error.
    Variant result;
    // The library's own code comes back unchanged.
    EXPECT_EQ(gateway->GetTableInfo(99999, Out<Variant>(&result)), static_cast<int32_t>(erp::ErrorCode::UnknownTable));
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(gateway->IsOk(), 0);
    // The connector still counts as initialized; only IsOk tells that it can no longer be used.
    EXPECT_EQ(gateway->IsInitialized(), 1);
    EXPECT_EQ(gateway->GetTableInfo(18, Out<Variant>(&result)), RetNotUsable);
    EXPECT_EQ(gateway->GetCompanies(Out<Variant>(&result)), RetNotUsable);
    const std::vector<LogLine> lines = log->lines();
    ASSERT_FALSE(lines.empty());
    // GetCompanies was called last, yet the last line belongs to the first GetTableInfo, so calls
    // answered with RetNotUsable log nothing.
    EXPECT_EQ(lines.back().source, "CCFGateway::GetTableInfo");
    // rfind with position 0 tests whether the text starts with this prefix; the message after it
    // is left open.
    EXPECT_EQ(lines.back().text.rfind("C/FRONT exception 0x000B044D: ", 0), 0u) << lines.back().text;
}

// A filter the ERP cannot read is refused with its code, but the connector stays usable.
TEST_F(Codes, ARefusedFilterLeavesTheConnectorUsable) {
    ASSERT_TRUE(init());
    Variant result;
    // Reads field 2 of the records in table 18 whose field 1 matches the filter. The result is
    // emptied first, so an answer from an earlier round cannot pass for a new one.
    auto read = [&](const std::string& filter) {
        result = Variant();
        std::vector<Variant> args{18, SafeArray::of({SafeArray::of({Variant(1), Variant(filter)})}), fieldList({2}), "-",
                                  Variant::byRef(result), Variant()};
        return gateway->invoke(2, Method, args).toI4();
    };
    for (const char* refused : {"C1..C2..C3", "10(", "C1|"}) {
        EXPECT_EQ(read(refused), static_cast<int32_t>(erp::ErrorCode::BadFilter)) << refused;
        EXPECT_EQ(gateway->IsOk(), 1) << refused;
        // A good filter follows each refused one on the same connector, which shows that the
        // refusal left nothing behind that disturbs the next search.
        EXPECT_EQ(read("C10000"), 0) << refused;
        EXPECT_EQ(result, SafeArray::of({Variant("Cannon Group")}));
    }
}

TEST_F(Codes, NothingRunsBeforeInit) {
    Variant result;
    std::vector<Variant> args{18, Variant(), fieldList({1}), "-", Variant::byRef(result), Variant()};
    EXPECT_EQ(gateway->invoke(2, Method, args), Variant(RetNotInitialized));
    // The header values are empty, which an initialized connector refuses with E_INVALIDARG.
    // Getting a return code instead shows that the state is checked before the arguments.
    EXPECT_EQ(gateway->call("PutDocument", {"", 36, Variant(), Variant(), 0, Variant(), Variant()}),
              Variant(RetNotInitialized));
    EXPECT_EQ(gateway->call("IsOk"), Variant(0));
    gateway->FlushCache();  // nothing to flush, nothing fails
}

// One refused call: its arguments, the HRESULT thrown and the message logged.
struct BadCall {
    const char* what;
    std::vector<Variant> args;
    HRESULT code;
    const char* text;
};

TEST_F(Arguments, AreCheckedInOrderAndLogged) {
    ASSERT_TRUE(init());
    Variant r;
    Variant ok = filterArray({{1, "C10000"}});
    Variant cols = fieldList({1, 2});
    Variant notPair = SafeArray::of({Variant(SafeArray::of({Variant(1)}))});
    Variant textField = SafeArray::of({Variant(SafeArray::of({Variant("1"), Variant("C10000")}))});
    Variant twoDims = valueMatrix({{1, 2}});
    // One byte more than the 5119 a filter expression may have.
    std::string tooLong(5120, 'x');
    // GetRecordCols: Filters, Columns, SearchMethod, Result, Key.
    const std::vector<BadCall> cases{
        {"filters not an array",
         {18, "1", cols, "-", Variant::byRef(r), Variant()},
         E_INVALIDARG,
         "parameter 'Filters' is invalid"},
        {"filter not a pair",
         {18, notPair, cols, "-", Variant::byRef(r), Variant()},
         E_INVALIDARG,
         "parameter 'Filters' is invalid"},
        {"field number as text",
         {18, textField, cols, "-", Variant::byRef(r), Variant()},
         E_INVALIDARG,
         "parameter 'Filters' is invalid"},
        {"expression too long",
         {18, filterArray({{1, tooLong}}), cols, "-", Variant::byRef(r), Variant()},
         E_INVALIDARG,
         "parameter 'Filters' is invalid"},
        {"a character the OEM code page lacks",
         {18, filterArray({{1, "C1\xe2\x82\xac"}}), cols, "-", Variant::byRef(r), Variant()},
         E_INVALIDARG,
         "parameter 'Filters' is invalid"},
        {"columns two-dimensional",
         {18, ok, twoDims, "-", Variant::byRef(r), Variant()},
         E_INVALIDARG,
         "parameter 'Columns' is invalid"},
        {"no search method",
         {18, ok, cols, Variant::missing(), Variant::byRef(r), Variant()},
         E_POINTER,
         "parameter 'SearchMethod' is NULL"},
        {"search method =",
         {18, ok, cols, "=", Variant::byRef(r), Variant()},
         E_INVALIDARG,
         "parameter 'SearchMethod' is invalid"},
        {"no result", {18, ok, cols, "-", Variant::missing(), Variant()}, E_POINTER, "parameter 'Result' is NULL"},
        {"key of texts",
         {18, ok, cols, "-", Variant::byRef(r), textArray({"1"})},
         E_INVALIDARG,
         "parameter 'Key' is invalid"},
        {"filters before key",
         {18, Variant(3), cols, "-", Variant::byRef(r), Variant(3)},
         E_INVALIDARG,
         "parameter 'Filters' is invalid"},
    };
    for (const BadCall& c : cases) {
        log->clear();
        std::vector<Variant> args = c.args;
        EXPECT_EQ(codeOf([&] { gateway->invoke(2, Method, args); }), c.code) << c.what;
        EXPECT_TRUE(log->has(LogError, c.text, "CCFGateway::GetRecordCols")) << c.what << "\n" << log->dump();
    }
    // PutRecordCols: Values must be two rows of field numbers and values.
    for (Variant values : {Variant(), fieldList({1, 2}), valueMatrix({{1, 2, 3}}), valueMatrix({{"x"}, {1}})}) {
        log->clear();
        // The four values are nothing at all, a one-dimensional list, a matrix of a single row,
        // and two rows whose field number is a text.
        EXPECT_EQ(codeOf([&] { gateway->PutRecordCols(18, ok, values, Variant()); }), E_INVALIDARG);
        EXPECT_TRUE(log->has(LogError, "parameter 'Values' is invalid", "CCFGateway::PutRecordCols"));
    }
    // std::nullopt stands for an out-parameter the caller did not supply.
    EXPECT_EQ(codeOf([&] { gateway->GetTableInfo(18, std::nullopt); }), E_POINTER);
    EXPECT_EQ(codeOf([&] { gateway->DeleteRecordset(18, ok, Variant("1")); }), E_INVALIDARG);
    EXPECT_TRUE(log->has(LogError, "parameter 'Key' is invalid", "CCFGateway::DeleteRecordset"));
    // Nothing was changed or found by the refused calls.
    EXPECT_TRUE(r.isEmpty());
    // Refused arguments do not make the connector unusable, unlike an error raised by C/FRONT.
    EXPECT_EQ(gateway->IsOk(), 1);
}

}  // namespace
}  // namespace quellon::cfgate::test
