// The console's sessions, statistics and properties against the demo's real
// application server and web host, with sessions made by HTTP requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "admin/console/property_views.h"
#include "admin/console/views.h"

#include "admin/console/central.h"
#include "admin/console/console_model.h"
#include "admin/console/tests/qt_application.h"
#include "platform/automation/factory.h"
#include "platform/rot/rot.h"
#include "platform/ui/scripted_ui.h"
#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"

using namespace console;
using namespace std::chrono_literals;
using quellon::ui::Answer;

namespace {

// A page request with a user agent and, when given, the session's cookie: the new SID it sets, if any.
std::string request(HttpClient& c, const std::string& sid = "") {
    // The header block stays open here and the blank line that ends it is added in the call to
    // raw(), so a Cookie header can still be put in. The User-Agent is the value the sessions list
    // is later expected to show in column 5.
    std::string req = "GET /quellon/qlscall.dll?AppKey=Demo HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: ConsoleTest/2.0\r\n"
                      "Connection: close\r\n";
    if (!sid.empty()) req += "Cookie: AppKey=Demo; SID=" + sid + "\r\n";
    std::string answer = c.raw(req + "\r\n");
    std::smatch m;
    // Matches uppercase hex digits closed by a semicolon, anywhere in the answer. An empty result
    // means no such SID was set, which callers take as a sign to try again.
    return std::regex_search(answer, m, std::regex("SID=([0-9A-F]+);")) ? m[1].str() : "";
}

// Runs a real ConsoleModel in the test process against the demo servers, and hands control to a
// test once the Demo application reports that it has started. Class registration, model and
// servers depend on each other, so setup and teardown go in opposite orders.
class ConsoleOverHttp : public ::testing::Test {
protected:
    void SetUp() override {
        // The makeCentral hook creates its object by progId, so the class object has to be
        // registered before startConsole() runs.
        quellon::registerClassObject(Central::staticClassInfo());
        ConsoleModel::Hooks h;
        h.runningObject = [](const std::string& name) { return quellon::rot::getObject(name); };
        h.makeCentral = [] { return quellon::createObject(Central::progId); };
        // Takes the place of the properties dialog. The values are copied out while the hook runs,
        // because the test reads them after applicationProperties() has returned.
        h.showApplicationProperties = [this](AppProperties& p) {
            initPath = p.initPath;
            logPath = p.logPathField;
            logRows = p.logRows.size();
            return false;
        };
        // Waits the model asks for are cut to 100 ms: a request for 500 ms sleeps 100, one for 20
        // ms still sleeps 20.
        ui.onSleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(d, 100ms)); };
        model = std::make_unique<ConsoleModel>(ui, platformServiceControl(), h);
        ASSERT_TRUE(model->startConsole());
        // Polls for up to 200 rounds of 100 ms, so about 20 seconds plus the time of the calls.
        // demo() is looked up afresh each time, so no Node pointer is held across a refresh.
        for (int i = 0; i < 200 && !(demo() && demo()->app->status() == statusStarted); ++i) {
            std::this_thread::sleep_for(100ms);
            model->select(model->serverNode());
            model->refreshServer();
        }
        // The loop also ends when its rounds run out, so the state is checked once more. A fatal
        // failure here makes gtest skip the test body but still run TearDown.
        ASSERT_TRUE(demo() && demo()->app->status() == statusStarted);
    }
    void TearDown() override {
        // The model goes first, while the class it was given its Central from is still registered.
        model.reset();
        quellon::revokeClassObject(Central::staticClassInfo());
    }
    // Finds the node by application key, not by its text. Nodes without an application have a null
    // app and are passed over; the result is null when Demo is not in the tree.
    Node* demo() {
        for (auto& c : model->serverNode()->children)
            if (c->app && c->app->key() == "Demo") return c.get();
        return nullptr;
    }
    // Requires the Demo node to exist, which SetUp asserts. Returns null when none of its children
    // has this text.
    Node* child(const char* text) {
        for (auto& c : demo()->children)
            if (c->text == text) return c.get();
        return nullptr;
    }
    // The index fits the list as it is now. Look it up again after an operation that may reload
    // the rows; -1 means the session is not listed.
    int rowOf(const std::string& sid) {
        const auto& rows = model->list(ListId::Sessions).rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].caption == sid) return static_cast<int>(i);
        return -1;
    }
    // The question mark for a missing row cannot equal an expected number, so an absent statistic
    // fails the comparison instead of throwing.
    std::string statistic(const std::string& name) {
        for (auto& r : model->list(ListId::Statistics).rows)
            if (r.caption == name) return r.columns.at(0);
        return "?";
    }
    // Asks the application object itself and not the console's list, so the tests can tell the
    // server's state from what the console displays.
    int32_t lockedState(const std::string& sid) {
        return demo()->app->reference().toObject()->call("isSessionLocked", {quellon::Variant(sid)}).toI4();
    }

    // Declared first, so the servers are up before the other members are built and are destroyed
    // after them.
    DemoServers servers{"console-http"};
    quellon::ui::ScriptedUi ui;
    std::unique_ptr<ConsoleModel> model;
    std::string initPath, logPath;
    size_t logRows = 0;
};

}  // namespace

TEST_F(ConsoleOverHttp, SessionsMadeByRequestsAreListedLockedReleasedAndCounted) {
    HttpClient c(servers.port());
    std::string first, second;
    // The application may not hand out sessions at once, so the first request is repeated until it
    // yields a SID. The request after the loop carries no cookie and therefore asks for a second,
    // separate session.
    for (int i = 0; i < 100 && first.empty(); ++i) {
        first = request(c);
        if (first.empty()) std::this_thread::sleep_for(100ms);
    }
    second = request(c);
    ASSERT_EQ(first.size(), 32u);
    ASSERT_EQ(second.size(), 32u);

    ASSERT_TRUE(model->select(child("Sessions")));
    int row = rowOf(first);
    ASSERT_GE(row, 0);
    // This reference is used just for the checks before lockSession(); afterwards the row is
    // searched for again.
    const Row& r = model->list(ListId::Sessions).rows[static_cast<size_t>(row)];
    EXPECT_EQ(r.image, imageSessionActive);
    EXPECT_EQ(r.columns[0], "127.0.0.1");
    EXPECT_EQ(r.columns[5], "ConsoleTest/2.0");

    model->selectRow(ListId::Sessions, row);
    model->lockSession();
    // The lock is checked on both sides: the application's answer here, the image in the console's
    // list next.
    EXPECT_EQ(lockedState(first), 1);
    EXPECT_EQ(model->list(ListId::Sessions).rows[static_cast<size_t>(rowOf(first))].image, imageSessionLocked);
    model->selectRow(ListId::Sessions, rowOf(first));
    model->unlockSession();
    EXPECT_EQ(lockedState(first), 2);

    ASSERT_TRUE(model->select(child("Statistics")));
    EXPECT_EQ(statistic("Active sessions"), "2");
    EXPECT_EQ(statistic("Currently connected clients (unique IPs)"), "1");
    EXPECT_EQ(statistic("Locked sessions"), "0");

    // Released from the console: the server ends it, its next request gets a new session.
    ASSERT_TRUE(model->select(child("Sessions")));
    model->selectRow(ListId::Sessions, rowOf(first));
    // The answer is scripted before the call because releaseSession() asks for confirmation while
    // it runs.
    ui.answer(Answer::Yes);
    model->releaseSession();
    EXPECT_EQ(rowOf(first), -1);
    // Sends the SID of the released session back as a cookie; a different SID of full length shows
    // that the old one was not taken up again.
    std::string next = request(c, first);
    EXPECT_EQ(next.size(), 32u);
    EXPECT_NE(next, first);

    // A free session made ahead from the console.
    model->createSession();
    EXPECT_EQ(ui.texts().back(), "New free session will be created.\r\nPlease wait, this operation may take a few seconds...");
    bool freeRow = false;
    // The free session appears with a delay, so the list is refreshed up to 50 times, 100 ms
    // apart. The flag is or-ed over the rows, so a later row with another image cannot clear it.
    for (int i = 0; i < 50 && !freeRow; ++i) {
        model->refreshSessions();
        for (auto& x : model->list(ListId::Sessions).rows) freeRow = freeRow || x.image == imageSessionFree;
        if (!freeRow) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(freeRow);
    ASSERT_TRUE(model->select(child("Statistics")));
    EXPECT_EQ(statistic("Free sessions"), "1");
}

// The values checked here were captured by the showApplicationProperties hook set in SetUp.
TEST_F(ConsoleOverHttp, TheDemosPropertiesShowItsInitFileAndLogDirectory) {
    ASSERT_TRUE(model->select(demo()));
    model->applicationProperties();
    EXPECT_EQ(initPath, (servers.runDir() / "demo.ini").string());
    EXPECT_FALSE(logPath.empty());
    EXPECT_GT(logRows, 0u);
}

namespace {

// Under a display server the picture is the screen's; offscreen it is the window's own rendering.
void saveShot(QWidget& w, const char* fileName) {
    // Twenty rounds of 25 ms give the window about half a second of event handling to be shown and
    // painted before it is captured.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(25ms);
    }
    QPixmap shot = QGuiApplication::platformName() == "xcb" ? w.screen()->grabWindow(w.winId()) : w.grab();
    // A fatal assertion in a helper returns from the helper alone; the calling test goes on.
    ASSERT_FALSE(shot.isNull());
    // The environment variable chooses the output directory, with the build directory as the
    // default.
    const char* dir = std::getenv("QUELLON_CONSOLE_SCREENSHOT_DIR");
    std::filesystem::path out = std::filesystem::path(dir ? dir : QUELLON_BUILD_DIR) / fileName;
    EXPECT_TRUE(shot.save(QString::fromStdString(out.string()), "PNG"));
}

}  // namespace

TEST_F(ConsoleOverHttp, ScreenshotsOfTheSessionsListAndTheApplicationProperties) {
    ensureQtApplication();
    HttpClient c(servers.port());
    // Waits for the first session, then the request below adds another, since the list is expected
    // to hold at least two rows.
    for (int i = 0; i < 100 && request(c).empty(); ++i) std::this_thread::sleep_for(100ms);
    request(c);
    // The window is local to the test body, so it is gone before TearDown destroys the model
    // attached to it.
    MainWindow w(ui);
    w.attach(model.get());
    w.resize(900, 460);
    w.show();
    demo()->expanded = true;
    ASSERT_TRUE(model->select(child("Sessions")));
    model->selectRow(ListId::Sessions, 0);
    // Locking one row puts a locked session beside the others in the picture. The window is synced
    // afterwards so that it shows the change.
    model->lockSession();
    w.sync();
    ASSERT_GE(w.listWidget(ListId::Sessions)->topLevelItemCount(), 2);
    saveShot(w, "console-sessions.png");

    ApplicationObject app(model->server()->server, "Demo");
    // The dialog works on this object, so it is declared before the dialog and outlives it.
    AppProperties p(ui, app, model->server()->server);
    p.load();
    AppPropertiesDialog d(p, &w);
    d.pages()->setCurrentWidget(d.pages()->widget(3));  // the log directory
    d.resize(520, 440);
    d.show();
    EXPECT_GT(d.logs()->topLevelItemCount(), 0);
    saveShot(d, "console-application-properties.png");
}

namespace {

// The build's registry copied for one test, with the test service and its
// console registered in it; the application server started after inherits it.
struct TestRegistry {
    // The process id keeps the directories of test processes running at the same time apart, and
    // overwrite_existing copes with a copy left by an earlier process with the same id.
    TestRegistry() {
        dir = std::filesystem::temp_directory_path() / ("console-service-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(std::filesystem::path(QUELLON_BUILD_DIR) / "quellon.reg", dir / "test.reg",
                                   std::filesystem::copy_options::overwrite_existing);
        // Both variables must be set before std::system(), as the registration tool inherits this
        // process's environment.
        setenv("QUELLON_REGISTRY", (dir / "test.reg").c_str(), 1);
        setenv("QUELLON_TEST_CONSOLE_LOG", (dir / "calls.log").c_str(), 1);
        // The outcome is kept in a field for the test to assert, because gtest's fatal assertions
        // cannot be used in a constructor.
        registered = std::system((std::string(QUELLON_QAPREG) + " " + QUELLON_TEST_SERVICE_CONSOLE).c_str()) == 0;
    }
    ~TestRegistry() {
        unsetenv("QUELLON_REGISTRY");
        unsetenv("QUELLON_TEST_CONSOLE_LOG");
        std::filesystem::remove_all(dir);
    }
    // Reads the log and deletes it, so each call returns what was logged since the previous one. A
    // log that does not exist gives an empty list.
    std::vector<std::string> takeCalls() {
        std::ifstream in(dir / "calls.log");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        std::filesystem::remove(dir / "calls.log");
        return lines;
    }
    std::filesystem::path dir;
    bool registered = false;
};

// The demo with the test service named in its [Objects].
void addTestService(const std::filesystem::path& run) {
    std::ifstream in(run / "demo.ini");
    std::string ini((std::istreambuf_iterator<char>(in)), {});
    auto at = ini.find("[Objects]");
    ASSERT_NE(at, std::string::npos);
    // The block goes in right after the section's header line. With "[Objects]" at offset 0 and
    // its newline at 9, the insertion point is 10, ahead of the objects already listed.
    ini.insert(ini.find('\n', at) + 1, "begin\n     name=TestConsole;\n     class=QuellonTest.ConsoleService;\n"
                                       "     threadtype=Shared;\n     param1=;\n     param2=;\n"
                                       "     descript=Test Service With Console;\nend\n");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the function returns.
    std::ofstream(run / "demo.ini") << ini;
}

}  // namespace

// The fixture above does not fit here: its servers are built before a test body runs, while this
// test needs its own registry in the environment first.
TEST(ServiceConsoleOnTheDemo, IsAttachedShownClosedByItselfAndDetachedWhenTheApplicationStops) {
    // Declared before the servers, so its variables and files stay in place until the servers have
    // been destroyed.
    TestRegistry reg;
    ASSERT_TRUE(reg.registered);
    DemoServers servers("console-service", false, 0, [](const std::filesystem::path& run) { addTestService(run); });
    quellon::registerClassObject(Central::staticClassInfo());
    quellon::ui::ScriptedUi ui;
    ui.onSleep = [](std::chrono::milliseconds) {};
    ConsoleModel::Hooks h;
    h.runningObject = [](const std::string& name) { return quellon::rot::getObject(name); };
    h.makeCentral = [] { return quellon::createObject(Central::progId); };
    auto model = std::make_unique<ConsoleModel>(ui, platformServiceControl(), h);
    ASSERT_TRUE(model->startConsole());
    auto demo = [&]() -> Node* {
        for (auto& c : model->serverNode()->children)
            if (c->app && c->app->key() == "Demo") return c.get();
        return nullptr;
    };
    for (int i = 0; i < 200 && !(demo() && demo()->app->status() == statusStarted); ++i) {
        std::this_thread::sleep_for(100ms);
        model->select(model->serverNode());
        model->refreshServer();
    }
    ASSERT_TRUE(demo() && demo()->app->status() == statusStarted);
    Node* services = demo()->children[0].get();
    ASSERT_TRUE(model->select(services));
    int row = -1;
    // The caption sought is the descript text that addTestService() wrote into demo.ini.
    for (size_t i = 0; i < model->list(ListId::Services).rows.size(); ++i)
        if (model->list(ListId::Services).rows[i].caption == "Test Service With Console") row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    // Throws away what was logged during startup, so the next comparison sees the calls of
    // showServiceConsole() alone.
    reg.takeCalls();

    ASSERT_TRUE(model->showServiceConsole(row));
    EXPECT_EQ(reg.takeCalls(), (std::vector<std::string>{"console.registerCentral", "console.registerService",
                                                        "console.registerApplication", "service.registerConsole object",
                                                        "console.showConsole"}));
    // The console closes itself: it calls back with its identifier.
    quellon::Variant console = model->service(row)->console();
    ASSERT_TRUE(console.isObject());
    // The log is compared straight after this call, so the detaching has to be finished by the
    // time close() returns.
    EXPECT_EQ(console.toObject()->call("close").toI4(), 0);
    EXPECT_EQ(reg.takeCalls(), (std::vector<std::string>{"console.close", "service.unregisterConsole object",
                                                        "console.unregisterService", "console.unregisterCentral"}));

    // Shown again, then the application stops.
    ASSERT_TRUE(model->showServiceConsole(row));
    reg.takeCalls();
    ASSERT_TRUE(model->select(demo()));
    model->stopApplication();
    auto calls = reg.takeCalls();
    // Compares the first three calls and leaves later ones open. The min() keeps the range valid
    // when fewer were logged, so a short log fails the comparison and is not read past its end.
    EXPECT_EQ((std::vector<std::string>{calls.begin(), calls.begin() + std::min<size_t>(3, calls.size())}),
              (std::vector<std::string>{"service.unregisterConsole object", "console.unregisterService",
                                        "console.unregisterCentral"}));
    EXPECT_EQ(demo()->app->status(), statusStopped);
    model.reset();
    quellon::revokeClassObject(Central::staticClassInfo());
}
