// quellon-wizard's replay with both plug-ins against a copy of the demo ERP
// server through the connector pool and its connector processes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "outside/appserver/init_file.h"
#include "platform/automation/factory.h"

namespace quellon::wizardhost {
namespace {

namespace fs = std::filesystem;

// status is the raw wait status from pclose, not the exit code: on Linux an exit code of 1 arrives
// as 256. The tests therefore only compare it with zero.
struct Ran {
    int status;
    std::string output;
};

// The demo database, the settings copy and the folder are made once and shared by the tests. Each
// test must name its own output file, while script.txt is overwritten by every wizard() call.
class WizardE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string that
        // outlives the call.
        std::string tmpl = (fs::temp_directory_path() / "wizard-e2e-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        ::setenv("QUELLON_ERP_DIR", dir.c_str(), 1);
        ::setenv("QUELLON_REGISTRY", (dir / "test.reg").c_str(), 1);
        ::setenv("QUELLON_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::unsetenv("QUELLON_CFRONT_LIBRARY");
        // Inside the class, system is the throwing member below and not the C library's function.
        // The environment is set before this point because the tools inherit it when they start.
        system(std::string(ERP_TOOL) + " build " + DEMO_MANIFEST + " " + (dir / "demo.db").string());
        system(std::string(REGTOOL) + " " + DELIVERABLES);
        // The connection and settings plug-ins alone: the back-office set-up has a test of its own.
        std::ifstream settings(SOURCE_DIR "/outside/wizardhost/demo/Wizard.ini");
        // The copy is flushed when the stream is destroyed at the end of the set-up, before a test
        // starts the wizard on it.
        std::ofstream copy(dir / "Wizard.ini");
        for (std::string line; std::getline(settings, line);)
            if (line != "QPluginNFTellmar.NFSetup") copy << line << "\n";
        fs::copy_file(SOURCE_DIR "/outside/wizardhost/demo/en.stx", dir / "en.stx");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the tear-down.
        fs::remove_all(dir, ec);
    }
    // Only standard output is discarded, so what a failing tool writes to standard error still
    // shows in the test log.
    static void system(const std::string& command) {
        if (std::system((command + " > /dev/null").c_str()) != 0) throw std::runtime_error("failed: " + command);
    }
    static Ran wizard(const std::string& script, const std::string& out) {
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the wizard opens it.
        std::ofstream(dir / "script.txt") << script;
        const std::string command = std::string(WIZARD) + " --settings " + (dir / "Wizard.ini").string() + " --out " +
                                    out + " --replay " + (dir / "script.txt").string() + " 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        std::string output;
        char buf[4096];
        // Reads until the pipe is closed, and only then is pclose called. Closing earlier would
        // lose output and could break the child's writes.
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
        return {::pclose(p), output};
    }
    static inline fs::path dir;
    // The steps both tests share. They end on panel 2 of the connection plug-in with the
    // administrator's name entered and the password still to be set, which each test then appends.
    static constexpr const char* kToCompanies =
        "set vServerName demo\nnext\nshow vUser\nnext\nset vAdminName quellon\nleave vAdminName\n";
};

TEST_F(WizardE2E, AWrongAdministratorPasswordCannotLoadTheCompanies) {
    Ran r = wizard(std::string(kToCompanies) + "set vAdminPassword wrong\nnext\n", (dir / "none.ini").string());
    EXPECT_NE(r.status, 0);
    // The replay prints texts escaped, so the line break is expected as the four characters \r\n,
    // while the bullet's three UTF-8 bytes come through unchanged.
    EXPECT_NE(r.output.find("message The list of companies from the database cannot be loaded. This may be caused by "
                            "one of the following reasons:\\r\\n\xE2\x80\xA2 having entered"),
              std::string::npos)
        << r.output;
    // The panel stays; a connector's log line may come between the wizard's own lines.
    const size_t panel = r.output.find("panel QPluginNFConnect.Connection 2\n");
    EXPECT_NE(panel, std::string::npos) << r.output;
    // Searching from the position of panel 2 proves the order: the replay ended after that panel
    // was shown.
    EXPECT_NE(r.output.find("the replay ended", panel), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("panel QPluginNFConnect.Connection 3"), std::string::npos) << r.output;
    // The output file is written only by finishing from the summary, which this run never reaches.
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

TEST_F(WizardE2E, BothPluginsWriteAFileThatConnectsAndThatTheServerAccepts) {
    const fs::path out = dir / "app.ini";
    // Typing 1x2 is meant to leave 12 in the control, which is checked in the shown control, the
    // summary and the written file. The last two next commands lead to the summary and then, from
    // there, to the writing.
    Ran r = wizard(std::string(kToCompanies) + "set vAdminPassword demo\nnext\nshow vCompany\nnext\nnext\n"
                   "set vLocFile " + (dir / "en.stx").string() + "\nnext\n"
                   "set vMaxCount 1x2\nshow vMaxCount\nnext\nnext\n",
                   out.string());
    // An assertion that stops the test, since all later checks read the file this run should have
    // written.
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* line : {"panel QPluginNFConnect.Connection 0\n", "control vUser = QUELLON\n",
                             "panel QPluginNFConnect.Connection 3\n", "control vCompany = Demo Company\n",
                             "panel QPluginNFConnect.Connection 4\n", "panel QPluginApplication.Settings 3\n",
                             "control vMaxCount = 12\n", "summary Password=***\n", "summary MaxSessionCount=12\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
    EXPECT_NE(r.output.find("written " + out.string() + "\n"), std::string::npos) << r.output;
    // Compares the whole permission set, so a single extra bit for group or others fails the test.
    EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const InitFile file = readInitFile(out);  // the application server's own reader
    EXPECT_EQ(file.value("Company"), "Demo Company");
    EXPECT_EQ(file.value("NaviYes"), "Yes");
    EXPECT_EQ(file.value("WeekDay"), "WD");
    EXPECT_EQ(file.number("MaxSessionCount", 0), 12);
    EXPECT_EQ(file.value("QLAppPath"), dir.string());

    // The [ISCNav] lines connect a new pool service on their own.
    std::ifstream in(out);
    // Three values supplied by the test itself. The loop below adds the lines of the file's
    // [ISCNav] section behind them.
    std::vector<Variant> values{"Webusers=8", "ConnectorsCount=1", "Timeout=20000"};
    bool inNav = false;
    for (std::string line; std::getline(in, line);) {
        // The file ends its lines with CRLF and getline removes only the LF. Without this the
        // header comparison would fail and blank lines would not count as empty.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Each header sets the flag anew, so the section that follows [ISCNav] ends the
        // collecting.
        if (line.starts_with("[")) inNav = line == "[ISCNav]";
        else if (inNav && !line.empty()) values.push_back(line);
    }
    // Three values from the test plus eight lines from the section make eleven.
    ASSERT_EQ(values.size(), 11u);
    Ref<Object> log = createObject("QApLGM.QApLogManager20");
    Variant ok;
    log->call("SetInitValues", {makeArray(values), Variant::byRef(ok)});
    log->call("Init", {"Log|" + (dir / "check.log").string() + ";", Variant(), Variant::byRef(ok)});
    Ref<Object> service = createObject("NF20Gateway.QApService");
    ASSERT_EQ(service->call("SetInitValues", {makeArray(values)}).toI4(), 1);
    // The service is handed the log object here, so the log has to be initialized first.
    ASSERT_EQ(service->call("Init", {"", Variant(log)}).toI4(), 1);
    Variant result, ret;
    // A real query after Init, so that the written lines are tried in use and not only accepted.
    // The data and the return code come back through the two by-reference arguments.
    service->call("GetRecordCols", {18, Variant(), makeArray({Variant(int16_t{1})}), "-", Variant::byRef(result),
                                    Variant(), Variant::byRef(ret)});
    EXPECT_EQ(ret.toI4(), 0);
    EXPECT_TRUE(result.isArray());
    // Shut down in reverse order: the service first, then the log it was given.
    service->call("KillGlobalObjects");
    log->call("Quit");
}

}  // namespace
}  // namespace quellon::wizardhost
