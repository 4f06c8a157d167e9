// The application properties: pages of started and stopped applications,
// the log directory from the initialization file, memory rows, the viewer.
#include <gtest/gtest.h>

#include <fstream>

#include "admin/console/app_properties.h"
#include "admin/console/server_properties.h"
#include "admin/console/tests/fake_server.h"
#include "platform/ui/scripted_ui.h"

using namespace console;
using quellon::ui::Answer;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the \r\n line ends of the initialization file as they are written. Missing
// parent folders are created first.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that does not exist reads as an empty string, which the polling loops below rely on.
std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives every test a scripted server with one application under the key "b" and a registry and
// folder of its own.
class AppProps : public ::testing::Test {
protected:
    void SetUp() override { server->apps["b"] = {"Beta", 14}; }
    // Sets the status before loading, since load takes its snapshot from the server. A second call
    // replaces both objects, so a reference from an earlier call must not be used afterwards.
    AppProperties& open(int32_t status) {
        server->apps["b"].status = status;
        app = std::make_unique<ApplicationObject>(server, "b");
        props = std::make_unique<AppProperties>(ui, *app, server);
        props->load();
        return *props;
    }
    fake::App& object() { return *server->apps["b"].object; }
    // An initialization file whose Log block names <QLAppPath>/Log/App.log, and three logs.
    void demoFiles() {
        const fs::path d = reg.dir();
        // The trailing blanks and semicolon after Log are deliberate, as is the placeholder in
        // param1, which has to be replaced by the QLAppPath value from the General block.
        write(d / "app.ini", "[General]\r\nQLAppPath=" + d.string() + "\r\n[Objects]\r\n  name=Log;  \r\nprogID=X\r\n"
                                                                       "descr=y\r\nparam1=<QLAppPath>/Log/App.log;\r\n");
        for (auto n : {"a.log", "b.log", "c.log"}) write(d / "Log" / n, n);
        object().iniFile = (d / "app.ini").string();
    }

    fake::TempRegistry reg;
    quellon::Ref<fake::Server> server = quellon::make<fake::Server>();
    quellon::ui::ScriptedUi ui;
    std::unique_ptr<ApplicationObject> app;
    // Built from *app, so it is declared after app and destroyed before it.
    std::unique_ptr<AppProperties> props;
};

}  // namespace

// The parameter is taken from the third line after the name line. Placeholders are filled from
// earlier lines of the same file, and block and object names match in any letter case.
TEST(LogDirectory, IsTheFolderOfTheLogBlocksFirstParameter) {
    struct Case {
        std::vector<std::string> lines;
        std::string dir;
    } cases[] = {
        {{"QLAppPath=C:\\Apps\\Shop", "[Objects]", "name=Log;", "progID=L", "d=x", "param1=<QLAppPath>\\Log\\App.log;"},
         "C:\\Apps\\Shop\\Log\\"},
        {{"WebPath=/srv/web", "[objects]", "NAME=log;", "a", "b", "param1=<WebPath>/logs/x.log;"}, "/srv/web/logs/"},
        {{"[Objects]", "name=Log;", "a", "param1=x\\y.log;"}, ""},  // the file ends too early
        {{"name=Log;", "a", "b", "param1=rel.log;"}, ""},              // no folder part
        {{"[Objects]", "name=Other;", "a", "b", "param1=/x/y.log;"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(logDirectoryOf(c.lines), c.dir) << c.lines.back();
}

// Status 12 is the stopped case. The page list then lacks the sessions and memory pages, and with
// no initialization file set the text box holds a single notice line.
TEST_F(AppProps, AStoppedApplicationShowsNothingOfTheRunningProcess) {
    auto& p = open(12);
    EXPECT_EQ(p.caption, "Beta - Properties");
    EXPECT_EQ((std::vector<std::string>{p.startTime, p.totalHits, p.usedMemory, p.references}),
              std::vector<std::string>(4, "(not available)"));
    EXPECT_EQ(p.pages, (std::vector<std::string>{"General", "Init File", "Log Directory"}));
    EXPECT_EQ(p.startupType, 1);
    EXPECT_EQ(p.initLines, std::vector<std::string>{"Specified file not found."});
    EXPECT_FALSE(p.logReportView);
    // The reply is queued before changeName asks for it.
    ui.input(std::string("Gamma"));
    p.changeName();
    EXPECT_EQ(p.name, "Gamma");
    // An empty name must make ok() refuse and say why.
    p.name.clear();
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(ui.shown.back().text, "Application name cannot be empty!");
}

TEST_F(AppProps, AStartedApplicationsPagesLogsAndMemory) {
    // The files must exist before open, because loading reads the initialization file and lists
    // the logs.
    demoFiles();
    object().sessions = {fake::sessionRow("S1", "Active", int32_t{3}, "10.0.0.1"), fake::sessionRow("S2", "free", int32_t{0})};
    auto& p = open(14);
    EXPECT_EQ(p.pages.size(), 5u);
    EXPECT_EQ(p.references, "3");
    EXPECT_EQ(p.usedMemory, "2048 KB");
    EXPECT_EQ(std::pair(p.allSessions, p.runningSessions), std::pair(std::string("8"), std::string("2")));
    ASSERT_EQ(p.sessionRows.size(), 2u);
    EXPECT_EQ(p.sessionRows[0].caption, "10.0.0.1");
    EXPECT_EQ(p.sessionRows[0].columns, (std::vector<std::string>{"3", "5 s", "10:00:00"}));
    // A free session has no client address, so a marker replaces the caption and its columns stay
    // blank.
    EXPECT_EQ(p.sessionRows[1].caption, "   <free>");
    EXPECT_EQ(p.sessionRows[1].columns, (std::vector<std::string>{"", "", ""}));

    EXPECT_EQ(p.initLines.at(1), "QLAppPath=" + reg.dir().string());
    EXPECT_EQ(p.logPathField, (reg.dir() / "Log").string());
    EXPECT_TRUE(p.logReportView);
    ASSERT_EQ(p.logRows.size(), 3u);
    // The demo logs contain their own names, so a.log is 5 bytes long.
    EXPECT_EQ(p.logRows[0].columns[0], "5");

    ASSERT_GE(p.memoryRows.size(), 19u);
    EXPECT_EQ(p.memoryRows[0].columns[0], "4321      ");
    EXPECT_EQ(p.memoryRows[1].columns[0], "6 KB");  // committed less the page file

    ui.answer(Answer::Yes);
    p.deleteLogs({0, 1, 2});
    EXPECT_TRUE(p.logRows.empty());
    // Deleting has to remove the files themselves, not just the rows.
    EXPECT_TRUE(fs::is_empty(reg.dir() / "Log"));

    p.optimize();
    // The first optimize ran with the default code and succeeded; code 7 makes the second one
    // fail, so the last two messages show both outcomes.
    server->optimizeCode = 7;
    p.optimize();
    auto texts = ui.texts();
    EXPECT_EQ(texts[texts.size() - 2], "The application memory working set has been optimized successfully.");
    EXPECT_EQ(texts.back(), "Unable to optimize application memory working set.\r\nThe Quellon server has returned code: 7");

    // Without access to the memory data the fifth page disappears and the other four remain.
    object().memoryAccess = 0;
    auto& q = open(14);
    EXPECT_EQ(q.pages, (std::vector<std::string>{"General", "Sessions", "Init File", "Log Directory"}));
}

TEST_F(AppProps, TheViewerGetsTheFileAsOneArgument) {
    demoFiles();
    const fs::path args = reg.dir() / "args.txt", viewer = reg.dir() / "viewer.sh";
    // The script writes one line per argument it receives. A path broken at its blank or quote
    // would therefore show up as several lines.
    write(viewer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " + args.string() + "; done\n");
    fs::permissions(viewer, fs::perms::owner_all);
    reg.reg().setValue("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Central", "Viewer", viewer.string());
    write(reg.dir() / "Log" / "odd\" -x.log", "q");
    auto& p = open(14);
    int row = -1;
    for (size_t i = 0; i < p.logRows.size(); ++i)
        if (p.logRows[i].caption == "odd\" -x.log") row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    p.viewLog(row);
    // The viewer runs as a separate process, so its output is polled for, up to 100 times 20 ms,
    // or two seconds.
    for (int i = 0; i < 100 && read(args).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read(args), (reg.dir() / "Log" / "odd\" -x.log").string() + "\n");
    EXPECT_TRUE(ui.shown.empty());
    // The server's event file likewise.
    fs::remove(args);
    showEventFile((reg.dir() / "Log" / "odd\" -x.log").string(), ui);
    for (int i = 0; i < 100 && read(args).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read(args), (reg.dir() / "Log" / "odd\" -x.log").string() + "\n");

    reg.reg().setValue("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Central", "Viewer", "/no/such/viewer");
    p.viewInitFile();
    // Exactly one message: the two successful views before it showed none.
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Initialization file \"" + p.initPath + "\" cannot be opened.\r\nNo such file or directory");
}
