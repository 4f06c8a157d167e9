// The console against the real application server running the demo: attached
// through the running object table, its service driven by the platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "admin/console/app_wizard.h"
#include "admin/console/central.h"
#include "admin/console/console_model.h"
#include "admin/console/service_dialog.h"
#include "admin/console/views.h"
#include "admin/console/tests/qt_application.h"
#include "platform/automation/factory.h"
#include "platform/os/service_control.h"
#include "platform/rot/rot.h"
#include "platform/rpc/runtime_dir.h"
#include "platform/ui/scripted_ui.h"
#include "platform/ui/window_messages.h"

using namespace console;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class RealServer : public ::testing::Test {
protected:
    // The order is fixed by what each step needs: the copied registry and both environment
    // variables come before /regserver and the service start, so that these work on this test's
    // folder; the console's class and window come before the model, which connects in
    // startConsole().
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quellon-console-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "Logs");
        fs::copy_file(fs::path(QUELLON_BUILD_DIR) / "quellon.reg", dir / "test.reg");
        setenv("QUELLON_REGISTRY", (dir / "test.reg").c_str(), 1);
        setenv("QUELLON_RUNTIME_DIR", (dir / "rt").c_str(), 1);
        // The demo application as ./quellon run configures it.
        std::ifstream in(fs::path(QUELLON_SOURCE_DIR) / "demo/app/demo.ini.in");
        // The extra parentheses keep this from being read as a function declaration; the second
        // iterator, empty, marks the end of the stream.
        std::string ini((std::istreambuf_iterator<char>(in)), {});
        ini = std::regex_replace(ini, std::regex("@APP@"), std::string(QUELLON_SOURCE_DIR) + "/demo/app");
        ini = std::regex_replace(ini, std::regex("@RUN@"), dir.string());
        std::ofstream(dir / "demo.ini") << ini;
        // This stream and the one before it are temporaries, flushed and closed at the end of
        // their statements, so the server finds complete files.
        std::ofstream(dir / "server.conf") << "[Applications]\nDemo=" << (dir / "demo.ini").string()
                                           << "\n[Server]\nExpiryCheckSeconds=30\n";
        ASSERT_EQ(std::system((std::string(QUELLON_APPSERVER) + " /regserver " + (dir / "server.conf").string()).c_str()), 0);
        ASSERT_EQ(quellon::os::startServiceAndWait(serverServiceName, 20s), 0);

        quellon::registerClassObject(Central::staticClassInfo());
        window = std::make_unique<quellon::ui::MessageWindow>([this](const quellon::ui::WindowMessage& m) {
            if (model) model->handleMessage(m);
        });
        std::string id = window->id();
        // The request only posts a message. The model sees it later, when the window is next
        // pumped, and not in the middle of the call that made it. The id is copied, so the hook
        // does not depend on the window object.
        Central::setDisconnectRequest([id] { quellon::ui::postMessage(id, serverDisconnectMessage); });
        // Messages are let in while the model waits, so a disconnect can arrive in the middle of a
        // wait. The sleep below is cut at 200 ms: a pause of 5 s costs a fifth of a second.
        ui.onProcessEvents = [this] { window->processMessages(); };
        // A real server takes real time: the pauses wait as well as moving the clock.
        ui.onSleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(d, 200ms)); };
        ConsoleModel::Hooks h;
        h.runningObject = [](const std::string& name) { return quellon::rot::getObject(name); };
        h.makeCentral = [] { return quellon::createObject(Central::progId); };
        h.bringToFront = [this] { ++broughtForward; };
        // Keeps the panel's steps in order and drops a repeat of the last one, since several
        // changes can be reported during one step.
        h.changed = [this] {
            if (model && model->panel().visible && (steps.empty() || steps.back() != model->panel().step))
                steps.push_back(model->panel().step);
        };
        model = std::make_unique<ConsoleModel>(ui, platformServiceControl(), h);
        ASSERT_TRUE(model->startConsole());
    }
    // The model goes first, while the window and the class it was set up with are still there. The
    // disconnect hook is cleared before the window it posts to. The service is stopped before the
    // environment is unset, because it was registered under this test's settings, and the folder
    // is removed last.
    void TearDown() override {
        model.reset();
        Central::setDisconnectRequest({});
        window.reset();
        quellon::revokeClassObject(Central::staticClassInfo());
        if (quellon::os::queryService(serverServiceName).state != quellon::os::ServiceStopped)
            quellon::os::stopServiceAndWait(serverServiceName, 20s);
        unsetenv("QUELLON_REGISTRY");
        unsetenv("QUELLON_RUNTIME_DIR");
        fs::remove_all(dir);
    }
    // Finds an application by its displayed text and gives null when there is none. The tests look
    // the node up anew each time instead of holding the pointer, since the model can drop it, as
    // unregistering does.
    Node* app(const std::string& name) {
        if (Node* s = model->serverNode())
            for (auto& c : s->children)
                if (c->text == name) return c.get();
        return nullptr;
    }
    // Lets window messages in until the condition holds (at most 20 s).
    bool waitFor(const std::function<bool()>& condition) {
        // Messages are pumped for up to 50 ms between two checks. The last check after the
        // deadline still counts a condition met during the final pump.
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            if (condition()) return true;
            window->processMessages(50ms);
        }
        return condition();
    }

    fs::path dir;
    quellon::ui::ScriptedUi ui;
    std::unique_ptr<quellon::ui::MessageWindow> window;
    std::unique_ptr<ConsoleModel> model;
    std::vector<std::string> steps;
    int broughtForward = 0;
};

}  // namespace

TEST_F(RealServer, AttachesStopsAndStartsTheDemoWithThePanelsSteps) {
    ASSERT_TRUE(model->server()->connected);
    ASSERT_NE(app("Demo"), nullptr);
    // The demo starts with the server, in the background.
    ASSERT_TRUE(waitFor([&] {
        model->refreshServer();
        return app("Demo") && app("Demo")->app->status() == statusStarted;
    }));
    model->select(app("Demo"));
    model->stopApplication();
    EXPECT_EQ(app("Demo")->app->status(), statusStopped);
    EXPECT_TRUE(app("Demo")->children.empty());
    std::set<std::string> seen(steps.begin(), steps.end());
    EXPECT_TRUE(seen.count("Connecting to application..."));
    EXPECT_TRUE(seen.count("Releasing application...")) << testing::PrintToString(steps);
    // Emptied so that the next set holds the start's steps alone.
    steps.clear();
    model->startApplication();
    EXPECT_EQ(app("Demo")->app->status(), statusStarted);
    EXPECT_EQ(app("Demo")->children.size(), 3u);
    seen = {steps.begin(), steps.end()};
    EXPECT_TRUE(seen.count("Starting application...")) << testing::PrintToString(steps);
    EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text;
}

TEST_F(RealServer, RegistersThroughTheWizardAndUnregisters) {
    AppWizard wizard(ui);
    wizard.reset();
    wizard.appKey = "Extra";
    wizard.displayName = "Extra Demo";
    wizard.fileName = (dir / "demo.ini").string();
    ASSERT_TRUE(wizard.registerClicked());
    // The wizard only collects and accepts the fields; this call does the registering with them.
    // The demo's own ini file serves a second time here, under another key and name.
    model->registerApplication(wizard.appKey, wizard.displayName, wizard.fileName, wizard.startupType);
    ASSERT_NE(app("Extra Demo"), nullptr);
    EXPECT_EQ(app("Extra Demo")->app->status(), statusStopped);
    model->select(app("Extra Demo"));
    ui.answer(quellon::ui::Answer::Yes);
    model->unregisterApplication();
    EXPECT_EQ(app("Extra Demo"), nullptr);
    EXPECT_NE(app("Demo"), nullptr);
    EXPECT_EQ(ui.shown.size(), 1u);  // the question only
}

TEST_F(RealServer, ManagingServersStopsTheServerAfterDetachingAndStartsIt) {
    ServiceDialog d(*model, ui);
    d.loadServerList();
    d.select(0);
    ASSERT_TRUE(d.stopEnabled());
    // The answer is queued before the click, because the question is asked and answered inside
    // stopClicked().
    ui.answer(quellon::ui::Answer::Yes);
    d.stopClicked();
    EXPECT_FALSE(model->server()->connected);
    EXPECT_EQ(d.rows()[0].status, "Stopped");
    EXPECT_EQ(quellon::os::queryService(serverServiceName).state, quellon::os::ServiceStopped);
    ASSERT_TRUE(d.startEnabled());
    d.startClicked();
    EXPECT_TRUE(d.closeRequested());
    EXPECT_TRUE(model->server()->connected);
    EXPECT_NE(app("Demo"), nullptr);
    EXPECT_EQ(ui.shown.size(), 1u) << ui.shown.back().text;  // the question only
}

TEST_F(RealServer, AServerStoppingOnItsOwnDisconnectsTheConsole) {
    ASSERT_TRUE(model->server()->connected);
    // The stop goes to the platform and not through the console, so the model learns of it by the
    // posted message that waitFor() pumps. Losing the server must empty the tree without any
    // message box.
    ASSERT_EQ(quellon::os::stopService(serverServiceName), 0);
    EXPECT_TRUE(waitFor([&] { return !model->server()->connected; }));
    EXPECT_TRUE(model->serverNode()->children.empty());
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(RealServer, ASecondConsoleBringsTheFirstForwardAndEnds) {
    // This process stands for the running console: it holds the instance lock.
    auto path = quellon::rpc::runtimeDir() / "Quellon Central.lock";
    // A flock belongs to the open file, not to the process, and O_CLOEXEC keeps the console
    // started below from inheriting it. That console gets the same runtime folder through the
    // environment and so meets the lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // A console that does not quit by itself is ended by timeout with code 124, which fails the
    // check for exit code 0.
    std::string cmd = "QT_QPA_PLATFORM=offscreen timeout 20 " + std::string(QUELLON_CONSOLE) + " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    EXPECT_TRUE(waitFor([&] { return broughtForward > 0; }));
    ::close(fd);
}

TEST_F(RealServer, ScreenshotOfTheMainWindowAttachedToTheDemo) {
    ensureQtApplication();
    ASSERT_TRUE(waitFor([&] {
        model->refreshServer();
        return app("Demo") && app("Demo")->app->status() == statusStarted;
    }));
    // Being local, the window is gone before TearDown drops the model it is attached to.
    MainWindow w(ui);
    w.attach(model.get());
    w.resize(780, 460);
    w.show();
    model->select(model->serverNode());
    app("Demo")->expanded = true;
    w.sync();
    QTreeWidget* list = w.listWidget(ListId::Server);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Demo");
    // Half a second of event handling in all, 20 times 25 ms, gives the window time to be painted
    // before the picture is taken.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(25ms);
    }
    // Under a display server the picture is the screen's; offscreen it is the window's own rendering.
    QPixmap shot = QGuiApplication::platformName() == "xcb" ? w.screen()->grabWindow(w.winId()) : w.grab();
    ASSERT_FALSE(shot.isNull());
    const char* out = std::getenv("QUELLON_CONSOLE_SCREENSHOT");
    std::string path = out ? out : (fs::path(QUELLON_BUILD_DIR) / "console-main-window.png").string();
    EXPECT_TRUE(shot.save(QString::fromStdString(path), "PNG"));
    EXPECT_GE(shot.width(), 700);
}
