// The connection plug-in over stand-ins of the log manager and the connector
// service, registered in this process under their progIDs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/automation/factory.h"
#include "platform/ui/scripted_ui.h"
#include "wizard/connection/connection.h"
#include "wizard/connection/localization_file.h"
#include "wizard/contract/tests/wizard_fixture.h"

namespace quellon::wizard {
namespace {

using testing::table;

std::vector<std::string> texts(const Variant& v) {
    std::vector<std::string> out;
    if (v.isArray())
        for (const Variant& e : v.array().elements()) out.push_back(e.toText());
    return out;
}

// What the stand-ins answer and what they were given.
struct Script {
    bool logValuesOk = true, logInitOk = true, serviceValuesOk = true, serviceInitOk = true;
    int32_t companiesResult = 0, probeRet = 0;
    std::vector<std::string> companies{"Demo Company", "Other"};
    bool raiseOnInit = false;
    std::vector<std::string> logValues, serviceValues;
    std::string logInit;
    int servicesMade = 0, inits = 0, probes = 0;
};
Script script;

class FakeLog final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<FakeLog>("QApLGM.QApLogManager20", "{0D1F0000-0000-0000-0000-00000000A001}")
                                          .method("SetInitValues", 6, &FakeLog::SetInitValues)
                                          .method("Init", 1, &FakeLog::Init);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void SetInitValues(const Variant& values, Out<bool> ok) {
        script.logValues = texts(values);
        ok = script.logValuesOk;
    }
    void Init(const std::string& text, const Variant&, Out<bool> ok) {
        script.logInit = text;
        ok = script.logInitOk;
    }
};

// Stands in for the connector service. Its constructor counts instances, which is how the tests
// tell a new service from a reused one.
class FakeService final : public Object {
public:
    FakeService() { ++script.servicesMade; }
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info =
            ClassInfo::of<FakeService>("NF20Gateway.QApService", "{0D1F0000-0000-0000-0000-00000000A002}")
                .outMethod("SetInitValues", 10, &FakeService::SetInitValues)
                .outMethod("Init", 9, &FakeService::Init)
                .outMethod("GetCompanies", 18, &FakeService::GetCompanies)
                .outMethod("GetRecordCols", 2, &FakeService::GetRecordCols);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    int32_t SetInitValues(const Variant& values) {
        script.serviceValues = texts(values);
        return script.serviceValuesOk;
    }
    int32_t Init(const Variant&, const Variant& log) {
        // The ways to fail differ: raising carries its own message, while serviceInitOk false is a
        // plain return value. `inits` counts the calls that got past both throws, whatever they
        // then return.
        if (script.raiseOnInit) throw AutomationError(0x80004005, "the pool cannot start");
        if (!log.isObject()) throw AutomationError(0x80070057, "no log manager");
        ++script.inits;
        return script.serviceInitOk;
    }
    int32_t GetCompanies(Out<Variant> companies) {
        companies = makeArray(std::vector<Variant>(script.companies.begin(), script.companies.end()));
        return script.companiesResult;
    }
    int32_t GetRecordCols(const Variant& table, const Variant& filters, const Variant& columns, const Variant& method,
                          Out<Variant> result, const Variant& keys) {
        // The plug-in tries out a connection with this call. The expectations run inside the
        // plug-in's own call, so a wrong argument fails the test that pressed Next; a probeRet of
        // 1003 plays a refused connection.
        ++script.probes;
        EXPECT_EQ(table.toI4(), 8);
        EXPECT_TRUE(filters.isEmpty() && keys.isEmpty());
        EXPECT_EQ(columns.array().elements().at(0).type(), VarType::I2);
        EXPECT_EQ(method.toText(), "-");
        result = Variant();
        return script.probeRet;
    }
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = Script{};
        ::setenv("QUELLON_REGISTRY", (::testing::TempDir() + "/no-such.reg").c_str(), 1);
        registerClassObject(FakeLog::staticClassInfo());
        registerClassObject(FakeService::staticClassInfo());
        plugin.setUi(&ui);
    }
    void TearDown() override {
        revokeClassObject(FakeLog::staticClassInfo());
        revokeClassObject(FakeService::staticClassInfo());
    }
    ui::Control& c(const char* name) { return plugin.form()[name]; }
    // Init and the first three panels filled in, on panel 2.
    void toAdminPanel(Variant initList = table()) {
        plugin.init(globals, initList);
        plugin.showFirstPanel();
        c("vServerName").setText("demo");
        plugin.showNextPanel();
        c("vUser").setText("APP");
        plugin.showNextPanel();
        c("vAdminName").setText("SUPER");
        c("vAdminPassword").setText("secret");
    }
    // Presses Next and checks where the plug-in ends up. An Ok is queued first in case a box
    // appears, and a refused step is written as the number of the panel it started from. The
    // plug-in's index and the form's front frame must agree.
    void next(int expectedPanel) {
        ui.answer(ui::Answer::Ok);
        plugin.showNextPanel();
        EXPECT_EQ(plugin.panels().current, expectedPanel);
        EXPECT_EQ(plugin.form().frontFrame(), expectedPanel);
    }
    std::string lastMessage() const { return ui.shown.empty() ? "" : ui.shown.back().text; }

    // Declared before `plugin`, which keeps a pointer to it from SetUp: members are destroyed in
    // reverse order, so the UI outlives the plug-in.
    ui::ScriptedUi ui;
    Connection plugin;
    // Must stay ahead of `globals`, whose initializer uses it.
    Variant settings = table({{"User", "app"}, {"Password", "pw"}, {"LogFile", "wizard.log"}});
    Variant globals = table({{"wizardInitList", settings}, {"wizardPath", "C:\\Wiz"}});
};

TEST_F(ConnectionTest, InitTakesTheUserFromTheWizardOnlyWithoutBothKeys) {
    // Neither User nor Password is in the list, so both come from the wizard's settings, the user
    // in capitals: "app" becomes "APP". The protocol is matched by exact case, so "netb" ends as
    // TCP while "NETB" below is taken.
    plugin.init(globals, table({{"Network", "netb"}}));
    EXPECT_EQ(c("vUser").text(), "APP");
    EXPECT_EQ(c("vPassword").text(), "pw");
    EXPECT_EQ(c("vProtocol").text(), "TCP");
    EXPECT_TRUE(c("vPassword").masked() && c("vAdminPassword").masked());
    Connection other;
    // One of the two keys is enough to shut out the wizard's settings: with Password given alone,
    // the user stays empty.
    other.init(globals, table({{"Password", "x"}, {"Network", "NETB"}, {"Server", "s"}}));
    EXPECT_EQ(other.form()["vUser"].text(), "");
    EXPECT_EQ(other.form()["vProtocol"].text(), "NETB");
    EXPECT_EQ(other.panels(), (PanelIndices{0, -1, 1}));
}

TEST_F(ConnectionTest, EmptyRequiredFieldsKeepThePanel) {
    plugin.init(globals, table());
    plugin.showFirstPanel();
    next(0);
    EXPECT_EQ(lastMessage(), "You must specify Server Name");
    EXPECT_EQ(ui.shown.back().caption, "Error");
    EXPECT_EQ(ui.shown.back().icon, ui::Icon::Warning);
    EXPECT_EQ(plugin.panels(), (PanelIndices{0, -1, 1}));
    c("vServerName").setText("demo");
    next(1);
    c("vUser").setText("");
    next(1);
    EXPECT_EQ(lastMessage(), "You must specify User Name");
}

// Counts created services to see when the list is fetched again: 1 on the first visit, still 1
// after going back and forth with nothing changed, 2 after another protocol, 3 after another
// server name.
TEST_F(ConnectionTest, CompanyListLoadsOncePerServerAndProtocol) {
    toAdminPanel(table({{"Company", "Other"}}));
    next(3);
    EXPECT_EQ(c("vCompany").items(), script.companies);
    EXPECT_EQ(c("vCompany").text(), "Other");
    EXPECT_EQ(c("vCompany").toolTip(), "Other");
    EXPECT_FALSE(c("lInfoCompany").visible());
    // There is no Company entry here: while just the list is wanted, NFDontOpenCompany=1 stands at
    // index 4, where the real connection later puts Company=.
    EXPECT_EQ(script.serviceValues,
              (std::vector<std::string>{"Server=demo", "Network=TCP", "User=SUPER", "Password=secret",
                                        "NFDontOpenCompany=1", "Webusers=8", "WriteLogLevel=0", "ShowLogLevel=0",
                                        "ConnectorsCount=1", "MaxMem=20000", "Timeout=1000", "ReconnectInterval=60"}));
    // The log manager gets the same values but the password.
    EXPECT_EQ(script.logValues.size(), 11u);
    for (const std::string& v : script.logValues) EXPECT_EQ(v.find("Password"), std::string::npos);
    EXPECT_EQ(script.logInit, "Log|C:\\Wiz\\wizard.log;C:\\Wiz\\Errors.txt");

    plugin.showPrevPanel();
    next(3);
    EXPECT_EQ(script.servicesMade, 1);
    plugin.showPrevPanel();
    c("vProtocol").setListIndex(1);
    next(3);
    EXPECT_EQ(script.servicesMade, 2);
    plugin.showPrevPanel();
    plugin.showPrevPanel();
    plugin.showPrevPanel();
    c("vServerName").setText("demo2");
    next(1);
    next(2);
    next(3);
    EXPECT_EQ(script.servicesMade, 3);
}

TEST_F(ConnectionTest, TheLogIsNamedWithTheFoldersOwnSeparator) {
    // Has to precede toAdminPanel(), which hands `globals` to init. The forced failure below makes
    // the box show the log name, so it can be compared with the one the log manager received.
    globals = table({{"wizardInitList", settings}, {"wizardPath", "/srv/wiz"}});
    toAdminPanel();
    script.companiesResult = 1003;
    next(2);
    EXPECT_EQ(script.logInit, "Log|/srv/wiz/wizard.log;/srv/wiz/Errors.txt");
    EXPECT_TRUE(lastMessage().ends_with("For further information see the '/srv/wiz/wizard.log' file.")) << lastMessage();
}

TEST_F(ConnectionTest, CompanyListFailuresUndoTheMove) {
    toAdminPanel();
    script.companiesResult = 1003;
    next(2);
    EXPECT_TRUE(lastMessage().starts_with(
        "The list of companies from the database cannot be loaded. This may be caused by one of the following reasons:\r\n"
        "\xE2\x80\xA2 having entered the server name"));
    EXPECT_TRUE(lastMessage().ends_with("\r\n\r\nFor further information see the 'C:\\Wiz\\wizard.log' file."));
    EXPECT_FALSE(c("lInfoCompany").visible());
    EXPECT_EQ(plugin.panels(), (PanelIndices{2, 1, 3}));

    script = Script{};
    script.logValuesOk = false;
    next(2);
    EXPECT_EQ(lastMessage(), "Log Manager has not initialized values");
    script = Script{};
    script.serviceValuesOk = false;
    next(2);
    EXPECT_EQ(lastMessage(), "Navision Financials Gateway has not initialized values. For further information see the "
                             "'C:\\Wiz\\wizard.log' file.");
    // A call that raises fails the step with its own message.
    script = Script{};
    script.raiseOnInit = true;
    next(2);
    EXPECT_EQ(lastMessage(), "the pool cannot start");
    EXPECT_FALSE(plugin.companyListLoaded());

    script = Script{};
    // A second plug-in whose wizard settings are an empty table, so LogFile is absent. The script
    // was just reset, hence servicesMade 0 proves that the step stops before a connector service
    // is created.
    Connection noLog;
    noLog.setUi(&ui);
    noLog.init(table({{"wizardInitList", table()}}), table());
    noLog.form()["vServerName"].setText("s");
    noLog.showNextPanel();
    noLog.form()["vUser"].setText("U");
    noLog.showNextPanel();
    noLog.form()["vAdminName"].setText("A");
    ui.answer(ui::Answer::Ok);
    noLog.showNextPanel();
    EXPECT_EQ(lastMessage(), "Value of 'LogFile' key not found in Wizard.ini file");
    EXPECT_EQ(script.servicesMade, 0);
}

TEST_F(ConnectionTest, EmptyCompanyListAsksForACompany) {
    // An empty list is not a failed load: panel 3 opens, and the missing company is reported on
    // the next press.
    script.companies.clear();
    toAdminPanel();
    next(3);
    next(3);
    EXPECT_EQ(lastMessage(), "You must select Company");
}

// Follows one connection: made between panels 3 and 4, kept in the shared table, passed over while
// it holds, then dropped when a field it depends on is edited. `probes` tells a real connection
// attempt from a mere move between panels.
TEST_F(ConnectionTest, ConnectingStoresTheServiceAndEditsDisconnect) {
    toAdminPanel();
    next(3);
    next(4);
    ASSERT_TRUE(plugin.connected());
    EXPECT_EQ(script.serviceValues.at(4), "Company=Demo Company");
    const Variant stored = tableValue(globals, "NFConnector");
    ASSERT_TRUE(stored.isObject());
    next(5);
    // Back from 5 passes panel 4, Next from 3 passes it without connecting.
    plugin.showPrevPanel();
    EXPECT_EQ(plugin.panels().current, 3);
    EXPECT_FALSE(c("lFrame3_B").visible());
    next(5);
    EXPECT_EQ(script.probes, 1);

    // Another company: the stored service gets new values and connects again.
    plugin.showPrevPanel();
    c("vCompany").setListIndex(1);
    EXPECT_FALSE(plugin.connected());
    next(4);
    EXPECT_EQ(script.probes, 2);
    EXPECT_EQ(script.servicesMade, 2);  // one for the list, the stored one reused
    EXPECT_EQ(script.serviceValues.at(4), "Company=Other");
    // Compares the objects themselves: the table must still hold the very service stored by the
    // first connection, not an equal replacement.
    EXPECT_EQ(tableValue(globals, "NFConnector").toObject(), stored.toObject());
    for (const char* box : {"vServerName", "vAdminPassword"}) {
        next(5);
        c(box).setText(c(box).text() + "x");
        EXPECT_FALSE(plugin.connected()) << box;
        plugin.showPrevPanel();
        plugin.showPrevPanel();
        EXPECT_EQ(plugin.panels().current, 3);
        if (std::string(box) == "vServerName") return;
        next(4);
    }
}

TEST_F(ConnectionTest, AFailedConnectionAddsNothing) {
    toAdminPanel();
    next(3);
    // Set after the company list has loaded, so it is the connection that fails and not the list.
    // The press stays on panel 3 and the shared table stays without a service.
    script.probeRet = 1003;
    next(3);
    EXPECT_TRUE(lastMessage().starts_with("Connection failed. This may be caused by one of the following reasons:\r\n"));
    EXPECT_FALSE(plugin.connected());
    EXPECT_TRUE(tableValue(globals, "NFConnector").isEmpty());
    EXPECT_FALSE(c("lInfoConnect").visible());
    // A service that cannot be created: its error, nothing added.
    script.probeRet = 0;
    // Takes the class away so that the next creation fails; the error box then names the progID.
    // TearDown revokes the same class once more.
    revokeClassObject(FakeService::staticClassInfo());
    next(3);
    EXPECT_NE(lastMessage().find("NF20Gateway.QApService"), std::string::npos) << lastMessage();
    EXPECT_TRUE(tableValue(globals, "NFConnector").isEmpty());
}

TEST_F(ConnectionTest, WithoutAHostBoxesGoToStandardErrorAndAreAnsweredOk) {
    // There is no setUi() call here, so PluginBase::ui() falls back to the standard error UI,
    // which writes "caption: text" and waits for nobody. Init alone already puts the plug-in on
    // panel 0.
    Connection alone;
    alone.init(globals, table());
    ::testing::internal::CaptureStderr();
    alone.showNextPanel();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: You must specify Server Name\n");
    EXPECT_EQ(alone.panels().current, 0);
}

TEST_F(ConnectionTest, LastPanelBackWithoutConnectionShowsPanelFour) {
    plugin.init(globals, table());
    // Without a connection, going back from 5 stops at panel 4; with one, as in the connecting
    // test, it goes on to 3.
    plugin.showLastPanel();
    plugin.showPrevPanel();
    EXPECT_EQ(plugin.panels(), (PanelIndices{4, 3, 5}));
}

class LocalizationTest : public ConnectionTest {
protected:
    // The temporary stream is closed at the end of its statement, so the file is complete before
    // its path is returned. Binary mode keeps "\r\n" and "\n" as written on every platform.
    std::string write(const std::string& text) {
        const std::string path = ::testing::TempDir() + "/loc-" + std::to_string(++files) + ".stx";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    int files = 0;
};

TEST_F(LocalizationTest, EntriesAreTheFirstLineWithTheExactKey) {
    std::string e;
    // Traced for the key ending in "1:": line one has it at offset 1, line two lacks the colon,
    // line three matches and loses its '\r', and line four comes too late.
    const std::string path = write(
        "x00133-01000-010-1: A,B\n00133-01000-010-1x\n00133-01000-010-1:2,3,4\r\n00133-01000-010-1: No,Yes\n");
    EXPECT_EQ(readStxEntry(path, "00133-01000-010-1:", e), "2,3,4");
    EXPECT_EQ(readStxEntry(path, "00133-01000-010-1X", e), "");
    // The first character goes whatever it is: "2,3,4" becomes ",3,4", which splits into "", "3"
    // and "4", three values where two are asked for.
    EXPECT_TRUE(stxValues("2,3,4", 2).empty());
    EXPECT_EQ(stxValues(" No, Yes", 2), (std::vector<std::string>{"No", " Yes"}));
    EXPECT_TRUE(stxValues("", 2).empty());
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(readStxEntry(path + ".missing", "k", e), "");
    EXPECT_NE(e.find(path + ".missing"), std::string::npos);
}

TEST_F(LocalizationTest, NextFromTheLastPanelChecksTheFile) {
    plugin.init(globals, table());
    Variant text;
    EXPECT_EQ(plugin.getResultFile(InOut<Variant>(&text)), 0);
    EXPECT_TRUE(text.toText().starts_with("[Date Calculation]\r\nCurrent=\r\n"));
    EXPECT_TRUE(text.toText().ends_with("NaviNo=\r\nNaviYes=\r\n"));

    plugin.showLastPanel();
    next(5);
    EXPECT_EQ(lastMessage(), "You must specify Localization File");
    const std::string bad = write("00133-01000-010-1: No,Yes,Maybe\n00046-00020-030-1:\n");
    c("vLocFile").setText(bad);
    EXPECT_EQ(c("vLocFile").toolTip(), bad);
    EXPECT_TRUE(plugin.hasNextPanel());
    next(5);
    EXPECT_EQ(lastMessage(), "Specified file '" + bad + "' has not valid format");
    c("vLocFile").setText(bad + ".missing");
    next(5);
    EXPECT_NE(lastMessage().find(bad + ".missing"), std::string::npos);

    const std::string good = write("00133-01000-010-1: Ne,Ano\n00046-00020-030-1: B,D,T,W,M,Q,R\n");
    c("vLocFile").setText(good);
    // No press of Next is needed: with a valid path in the box the plug-in has no further panel,
    // and the words of the file are already loaded.
    EXPECT_FALSE(plugin.hasNextPanel());
    EXPECT_EQ(plugin.localized(Connection::NaviYes), "Ano");
    c("vServerName").setText("srv");
    c("vPassword").setText("apppw");
    EXPECT_EQ(plugin.getResultFile(InOut<Variant>(&text)), 0);
    // The seven date units go to the keys by position, B to Current through R to Year. The user
    // APP comes from the wizard's settings.
    EXPECT_EQ(text.toText(),
              "[Date Calculation]\r\nCurrent=B\r\nDay=D\r\nWeekDay=T\r\nWeek=W\r\nMonth=M\r\nQuarter=Q\r\nYear=R\r\n\r\n"
              "[ISCNav]\r\nServer=srv\r\nNetwork=TCP\r\nUser=APP\r\nPassword=apppw\r\nCompany=\r\nLocalizationFile=" +
                  good + "\r\nNaviNo=Ne\r\nNaviYes=Ano\r\n");
    std::vector<std::string> summary = texts(plugin.getWorkDescriptions());
    EXPECT_EQ(summary.at(4), "Password=***");
    EXPECT_EQ(summary.size(), 7u);
}

}  // namespace
}  // namespace quellon::wizard
