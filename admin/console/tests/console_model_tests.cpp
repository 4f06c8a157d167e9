// The main window's model against a scripted server, service control and UI.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "admin/console/app_wizard.h"
#include "admin/console/central.h"
#include "admin/console/console_model.h"
#include "admin/console/service_dialog.h"
#include "admin/console/tests/fake_server.h"
#include "platform/ui/scripted_ui.h"

using namespace console;
using quellon::ui::Answer;
using quellon::ui::WindowMessage;

namespace {

// Drives the model with fakes in place of the server, service control and UI. A test changes the
// fakes' fields, calls the model, then checks the recorded calls, the boxes shown and the tree.
// Window messages pass through a queue and reach the model when it lets events run.
class Console : public ::testing::Test {
protected:
    void SetUp() override {
        reg.registerServerClass();
        // State 4 reads as running in these tests, and 1 as stopped. The state has to be set
        // before open(), which already tries to connect.
        services.states[serverServiceName] = 4;
        // Each entry has a display name and a status: Alpha starts out stopped (12), Beta started
        // (14).
        server->apps["a"] = {"Alpha", 12};
        server->apps["b"] = {"Beta", 14};
        // Window messages as the main thread receives them: queued by any
        // thread, handled while the model lets events run.
        ui.onProcessEvents = [this] {
            std::deque<WindowMessage> now;
            {
                // The queue is emptied under the lock but handled outside it. The mutex is not
                // recursive, so a handler that posts a message would otherwise block on itself;
                // what it posts waits for the next round.
                std::lock_guard l(mutex);
                now.swap(messages);
            }
            for (auto& m : now) model->handleMessage(m);
        };
        // This callback is static and holds the fixture's address, so TearDown clears it. It does
        // no more than queue a message, which lets it be called from a thread other than the
        // model's.
        Central::setDisconnectRequest([this] { post({serverDisconnectMessage, 0, 0}); });
    }
    void TearDown() override {
        model.reset();
        Central::setDisconnectRequest({});
    }
    void post(WindowMessage m) {
        std::lock_guard l(mutex);
        messages.push_back(m);
    }
    // Builds a model and starts it. startConsole() is expected to succeed even when no connection
    // comes about. A second call replaces the model, after which references and nodes from the
    // first must not be used.
    ConsoleModel& open() {
        ConsoleModel::Hooks h;
        // Each name asked for is recorded. The error code is COM's MK_E_UNAVAILABLE, reported when
        // an object is not in the running object table.
        h.runningObject = [this](const std::string& name) -> quellon::Ref<quellon::Object> {
            asked.push_back(name);
            if (!serverRunning) throw quellon::AutomationError(quellon::hr(0x800401E3), "not running");
            return server;
        };
        h.makeCentral = [this] {
            // The reference kept here lets a test act on the same Central object that the model
            // was given.
            central = quellon::make<Central>();
            return quellon::Ref<quellon::Object>(central);
        };
        // Takes the place of the wizard's window: it passes the fields on as they stand, without
        // looking at the wizard's result, and does nothing when a test has set no wizard.
        h.showRegisterWizard = [this] {
            if (wizard) model->registerApplication(wizard->appKey, wizard->displayName, wizard->fileName, wizard->startupType);
        };
        model = std::make_unique<ConsoleModel>(ui, services, h);
        EXPECT_TRUE(model->startConsole());
        return *model;
    }
    // Searches by display name, not by key, and returns null when no node has it. Search again
    // after a refresh instead of keeping the pointer.
    Node* app(const std::string& name) {
        for (auto& c : model->serverNode()->children)
            if (c->text == name) return c.get();
        return nullptr;
    }

    fake::TempRegistry reg;
    fake::Services services;
    quellon::Ref<fake::Server> server = quellon::make<fake::Server>();
    quellon::Ref<Central> central;
    quellon::ui::ScriptedUi ui;
    std::unique_ptr<ConsoleModel> model;
    std::vector<std::string> asked;
    bool serverRunning = true;
    std::unique_ptr<AppWizard> wizard;
    // Guards the message queue, which threads other than the model's may fill.
    std::mutex mutex;
    std::deque<WindowMessage> messages;
};

}  // namespace

TEST_F(Console, AttachesThroughTheRegisteredClassAndBuildsTheTree) {
    auto& m = open();
    // The object is looked up exactly once, under an exclamation mark followed by the class
    // identifier.
    EXPECT_EQ(asked, std::vector<std::string>{"!{4B0E6F3A-8C21-4D7E-9A5B-2F6C1D3E8A70}"});
    EXPECT_TRUE(central->isConnected());
    Node* s = m.serverNode();
    EXPECT_EQ(m.selected(), s);
    EXPECT_EQ(m.caption(), "Quellon Server - Quellon Central");
    EXPECT_EQ(s->image, imageServerOn);
    // The Tools node comes first and the two applications follow. The server's list has the same
    // order, so Alpha is row 1 and Beta row 2.
    ASSERT_EQ(s->children.size(), 3u);
    EXPECT_EQ(s->children[0]->text, "Tools");
    EXPECT_EQ(app("Beta")->children.size(), 3u);  // started: Services, Sessions, Statistics
    EXPECT_TRUE(app("Alpha")->children.empty());
    const ListView& sv = m.list(ListId::Server);
    ASSERT_EQ(sv.rows.size(), 3u);
    EXPECT_EQ(sv.rows[1].caption, "Alpha");
    EXPECT_EQ(sv.rows[1].image, imageStopped);
    EXPECT_EQ(sv.rows[2].image, imageStarted);
    EXPECT_EQ(m.list(ListId::Tool).rows.at(0).caption, "Register application");
    EXPECT_EQ(m.currentList(), ListId::Server);
    EXPECT_FALSE(m.actions().connect);
    EXPECT_TRUE(m.actions().disconnect);
    // A successful start shows no box at all.
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(Console, ABadClsidIsReportedEvenAtTheSilentStart) {
    // The word "missing" is a marker and is not written to the registry: for it the value is
    // deleted.
    for (std::string value : {"", "{00000000-0000-0000-0000-0000000000AA}", "missing"}) {
        if (value == "missing") reg.reg().deleteValue(serverKey, "CLSID");
        else reg.reg().setValue(serverKey, "CLSID", value);
        // Cleared in each round, so the count of one below belongs to this start alone.
        ui.shown.clear();
        auto& m = open();
        ASSERT_EQ(ui.shown.size(), 1u) << value;
        EXPECT_EQ(ui.shown[0].text, "Invalid Quellon Server registry entry [CLSID].\r\nPlease, reinstall the Quellon system.");
        EXPECT_EQ(ui.shown[0].caption, "Connection");
        EXPECT_FALSE(m.server()->connected);
        EXPECT_TRUE(m.actions().connect);
    }
}

TEST_F(Console, AStoppedServerLeavesTheConsoleDisconnectedSilentlyAndConnectSaysSo) {
    services.states[serverServiceName] = 1;
    auto& m = open();
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_FALSE(m.server()->connected);
    EXPECT_TRUE(m.list(ListId::Server).rows.empty());
    const Actions& a = m.actions();
    EXPECT_TRUE(a.connect);
    // The flags are or-ed into one expectation, so a single enabled one is enough to fail it.
    EXPECT_FALSE(a.disconnect || a.refreshServer || a.start || a.stop || a.startButton);
    m.connect();
    // The same stopped service that was passed over silently at the start is reported once the
    // user asks for a connection.
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"The Quellon Server is not running."});
    // A failed query is no state: it enables nothing and never reads as running.
    services.queryError = 5;
    EXPECT_FALSE(m.server()->isServiceRunning());
    EXPECT_FALSE(m.server()->isServiceStopped());
}

TEST_F(Console, ActionsFollowTheNodeKindAndTheApplicationStatus) {
    // The order of the cases matters. Status 99 is unknown and leaves the image alone, so its
    // expected imageDisabled is the one set by 15 just before it; after 14 it would be
    // imageStarted.
    struct Case {
        int32_t status;
        bool start, stop, unregister;
        int image;
    } cases[] = {{11, false, false, false, imagePending}, {12, true, false, true, imageStopped},
                 {13, false, false, false, imagePending}, {14, false, true, false, imageStarted},
                 {15, false, false, true, imageDisabled}, {99, false, false, false, imageDisabled}};
    auto& m = open();
    Node* a = app("Alpha");
    for (const auto& c : cases) {
        // The status is changed on the console's side, without a server call. The actions and
        // images are checked after the node has been selected again.
        a->app->setStatus(c.status);
        ASSERT_TRUE(m.select(a));
        const Actions& x = m.actions();
        EXPECT_EQ(x.treePopup, Popup::Application);
        EXPECT_EQ(x.start, c.start) << c.status;
        EXPECT_EQ(x.startButton, c.start) << c.status;
        EXPECT_EQ(x.stop, c.stop) << c.status;
        // Restart is expected exactly where stop is, so the table has no column for it.
        EXPECT_EQ(x.restart, c.stop) << c.status;
        EXPECT_EQ(x.unregister, c.unregister) << c.status;
        // An unknown status keeps the image it had.
        EXPECT_EQ(a->image, c.image) << c.status;
        EXPECT_EQ(m.list(ListId::Server).rows[1].image, c.image) << c.status;
    }
    m.select(m.root());
    EXPECT_EQ(m.currentList(), ListId::Central);
    EXPECT_EQ(m.list(ListId::Central).rows.size(), 1u);
    EXPECT_EQ(m.actions().treePopup, Popup::None);
    m.select(m.serverNode()->children[0].get());
    EXPECT_EQ(m.currentList(), ListId::Tool);
    EXPECT_FALSE(m.listMenuAllowed(ListId::Server) && m.list(ListId::Server).selected == 0);
    m.select(m.serverNode());
    m.selectRow(ListId::Server, 0);  // the Tools row opens no menu
    EXPECT_FALSE(m.listMenuAllowed(ListId::Server));
    m.selectRow(ListId::Server, 1);
    EXPECT_TRUE(m.listMenuAllowed(ListId::Server));
    // Beta is started and lists its three children. Alpha was given other statuses here but no
    // children, so its list is empty and opens no menu.
    m.select(app("Beta"));
    EXPECT_EQ(m.list(ListId::Application).rows.size(), 3u);
    m.select(app("Alpha"));
    EXPECT_TRUE(m.list(ListId::Application).rows.empty());
    EXPECT_FALSE(m.listMenuAllowed(ListId::Application));
    m.select(m.root());
    // Going up from the root changes nothing but shows a message; the selection stays on the root.
    m.upOneLevel();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"You are at the top level and cannot go up another level."});
    EXPECT_EQ(m.selected(), m.root());
}

TEST_F(Console, StartShowsThePanelAndItsStepsThenTheStartedNode) {
    auto& m = open();
    m.select(app("Alpha"));
    std::vector<StartStopPanel> seen;
    // Runs while the start call is under way. The pauses give the model time to handle events
    // between the messages, so the intermediate positions can be observed.
    server->during = [&](const std::string&) {
        post({startProgressMessage, 20, 0});
        post({startProgressMessage, 40, 7});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        post({startProgressMessage, 70, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    };
    // A look at the panel and the flags each time events run during the call.
    auto handler = ui.onProcessEvents;
    // The queued messages are handled first and the panel is copied after that, so each entry in
    // seen shows the state a user would have at that moment.
    ui.onProcessEvents = [&] {
        handler();
        seen.push_back(m.panel());
        EXPECT_TRUE(m.busy());
        EXPECT_FALSE(m.select(m.root()));  // the tree keeps its selection
        EXPECT_FALSE(m.closeQuery());
    };
    m.startApplication();
    // The wrapper refers to locals of this test and expects a busy model, so it is taken out as
    // soon as the call is over.
    ui.onProcessEvents = handler;
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().visible) << seen.size();
    EXPECT_EQ(seen.front().text, "Attempting to start the Alpha application. Please, wait a minute...");
    EXPECT_EQ(seen.front().step, "Connecting to application...");
    // The panel is centred: 800 less 285 is 515, and integer division by two gives 257.
    EXPECT_EQ(seen.front().left, (800 - 285) / 2);
    EXPECT_EQ(seen.back().position, 70);
    EXPECT_EQ(seen.back().step, "Loading QAp services...");  // 70 has no text
    bool at47 = false;
    // The message with 40 and 7 is shown as their sum, position 47. It lies between two others, so
    // the whole record is searched.
    for (auto& p : seen) at47 |= p.position == 47;
    EXPECT_TRUE(at47);
    EXPECT_FALSE(m.panel().visible);
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(app("Alpha")->image, imageStarted);
    EXPECT_EQ(app("Alpha")->children.size(), 3u);
    EXPECT_EQ(m.list(ListId::Application).rows.size(), 3u);
    EXPECT_TRUE(ui.shown.empty());

    // Progress while the panel is hidden changes nothing.
    m.handleMessage({stopProgressMessage, 40, 0});
    // 70 is what the finished start left behind; the message's 40 was not taken over.
    EXPECT_EQ(m.panel().position, 70);

    // Stop: the children go first, the stop steps have their own texts.
    server->during = [&](const std::string&) {
        post({stopProgressMessage, 80, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    // Without this, front() below would still be the first look at the start panel.
    seen.clear();
    ui.onProcessEvents = [&] {
        handler();
        seen.push_back(m.panel());
    };
    m.stopApplication();
    ui.onProcessEvents = handler;
    EXPECT_EQ(seen.front().text, "Attempting to stop the Alpha application. Please, wait a minute...");
    EXPECT_EQ(seen.back().step, "Releasing QAp services...");
    EXPECT_EQ(app("Alpha")->image, imageStopped);
    EXPECT_TRUE(app("Alpha")->children.empty());
}

TEST_F(Console, FailedOrRaisingStartsAreReportedAndEndTheWait) {
    auto& m = open();
    m.select(app("Alpha"));
    // The first start fails by a nonzero code, the second by an exception. Both must give the same
    // text, which names the application by its key "a" and not by "Alpha".
    server->actionCode = 4;
    m.startApplication();
    server->actionCode = 0;
    server->actionRaises = true;
    m.startApplication();
    std::string text = "Unable to start application a.\r\nPlease, see the server log for details.";
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{text, text}));
    EXPECT_EQ(app("Alpha")->image, imageStopped);  // read again from the server
    EXPECT_FALSE(m.busy());
    // Start on an application in the wrong state calls nothing.
    server->calls.clear();
    m.select(app("Beta"));
    m.startApplication();
    // The calls were cleared beforehand, so an empty list proves that a started application is not
    // asked to start again.
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(Console, TheServerDroppingTheConsoleDuringASlowCallDisconnectsAfterIt) {
    auto& m = open();
    m.select(app("Alpha"));
    server->during = [&](const std::string&) {
        // The server's own thread tells the console while the console waits in
        // the call; answering must not need the console's main thread.
        std::thread([&] { server->console->put("IsConnected", quellon::Variant(false)); }).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server->gone = true;
    };
    m.startApplication();
    EXPECT_FALSE(m.server()->connected);
    EXPECT_TRUE(m.serverNode()->children.empty());
    // Alpha was selected, but its node went with the connection, so the selection falls back to
    // the server node.
    EXPECT_EQ(m.selected(), m.serverNode());
    EXPECT_TRUE(m.actions().connect);
    // The server has already dropped the console, so the console must not unregister itself there.
    EXPECT_EQ(std::count(server->calls.begin(), server->calls.end(), "unregisterCentral"), 0);
    // The server went with the call: one clear message, and the console is usable.
    ASSERT_EQ(ui.shown.size(), 2u);
    // rfind() with position 0 can match at the very beginning alone, which makes this a prefix
    // test; the rest of the message is left open.
    EXPECT_EQ(ui.shown[1].text.rfind("The connection to the Quellon Server cannot be established.", 0), 0u);
    EXPECT_TRUE(m.select(m.root()));
}

TEST_F(Console, DisconnectUnregistersOnceAndADroppedConsoleNever) {
    auto& m = open();
    m.disconnect();
    m.disconnect();
    // The second disconnect() finds no connection and sends nothing, hence one call and not two.
    EXPECT_EQ(std::count(server->calls.begin(), server->calls.end(), "unregisterCentral"), 1);
    EXPECT_TRUE(m.serverNode()->children.empty());
    EXPECT_TRUE(m.list(ListId::Server).rows.empty());
    m.connect();
    ASSERT_TRUE(m.server()->connected);
    // Cleared after the reconnect, so that the check at the end sees just what the drop causes.
    server->calls.clear();
    central->setConnected(false);  // the server drops it
    // The drop is merely queued as a window message; the model disconnects when this call delivers
    // it.
    ui.processEvents();
    EXPECT_FALSE(m.server()->connected);
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(Console, ActivationNoticesADeadApplicationAndAStoppedService) {
    auto& m = open();
    // The application's object no longer answers although the server still lists it as started.
    // Activating the window must find this out.
    server->apps["b"].object->dead = true;
    m.handleMessage({wmActivate, 1, 0});
    EXPECT_EQ(app("Beta")->image, imageStopped);
    EXPECT_TRUE(app("Beta")->children.empty());
    // The console does not just redraw the node; it also has the server stop the dead application.
    EXPECT_NE(std::find(server->calls.begin(), server->calls.end(), "stopApplication b"), server->calls.end());
    // A server gone during the check counts as gone, with no box.
    m.select(app("Alpha"));
    // Makes the stopped Alpha look started to the console, so that activation has a reason to
    // check its object.
    app("Alpha")->app->setStatus(14);
    server->apps["a"].object->dead = true;
    server->gone = true;
    // The first parameter is 0 here and 1 above; the check runs for both.
    m.handleMessage({wmActivate, 0, 0});
    EXPECT_EQ(app("Alpha")->app->status(), 12);
    EXPECT_TRUE(ui.shown.empty());
    // With the service itself stopped, the next activation drops the whole connection, again
    // without a box.
    services.states[serverServiceName] = 1;
    m.handleMessage({wmActivate, 1, 0});
    EXPECT_FALSE(m.server()->connected);
    EXPECT_TRUE(m.serverNode()->children.empty());
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(Console, UnregisterAsksAndShowsTheServersCode) {
    auto& m = open();
    m.select(app("Alpha"));
    ui.answer(Answer::No);
    m.unregisterApplication();
    EXPECT_EQ(ui.shown[0].text, "Are you sure you wish to unregister application \r\n\r\nAlpha\r\n\r\nfrom the Quellon Server?");
    EXPECT_EQ(ui.shown[0].caption, "Unregister Application");
    // Compares just the beginning of each call, so an unregister call for whatever key would be
    // noticed after the No.
    EXPECT_TRUE(std::none_of(server->calls.begin(), server->calls.end(),
                             [](auto& c) { return c.rfind("unregisterApplication", 0) == 0; }));
    server->unregisterCode = 1;
    ui.answer(Answer::Yes);
    m.unregisterApplication();
    // A nonzero code is shown to the user and the application stays in the tree, so the next
    // attempt works on the same selection.
    EXPECT_EQ(ui.shown.back().text, "Unable to unregister application Alpha.\r\nQuellon Server has returned code 1.");
    server->unregisterCode = 0;
    ui.answer(Answer::Yes);
    m.unregisterApplication();
    EXPECT_EQ(app("Alpha"), nullptr);
    EXPECT_EQ(m.selected(), m.serverNode());
    // Tools and Beta remain.
    EXPECT_EQ(m.list(ListId::Server).rows.size(), 2u);
}

TEST_F(Console, TheWizardChecksInOrderAndRegisters) {
    auto& m = open();
    wizard = std::make_unique<AppWizard>(ui);
    AppWizard& w = *wizard;
    std::string file = (reg.dir() / "app.ini").string();
    // The checks run in the order key, name, file given, file exists, and the first failure ends
    // them. The second case shows this: its path "x" is not reached because the name is empty.
    struct Case {
        std::string key, name, path, message;
    } cases[] = {
        {"", "", "", "Field Application Key cannot be empty."},
        {"k", "", "x", "Field Display Name cannot be empty."},
        {"k", "n", "", "Field Initialization File cannot be empty."},
        {"k", " ", "/no/such.ini", "Initialization file\r\n/no/such.ini\r\ndoes not exist."},
    };
    for (const auto& c : cases) {
        // Clears the result of the round before, so a result of 0 afterwards belongs to this
        // click.
        w.reset();
        w.appKey = c.key, w.displayName = c.name, w.fileName = c.path;
        ui.shown.clear();
        EXPECT_FALSE(w.registerClicked());
        EXPECT_EQ(ui.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(w.result, 0);
    }
    // The temporary stream creates the file and closes it at once, so the wizard's check for
    // existence passes.
    std::ofstream(file) << "[App]\n";
    w.reset();
    EXPECT_EQ(w.startupType, 2);
    w.appKey = "c", w.displayName = " ", w.fileName = file;  // blanks are content
    EXPECT_TRUE(w.registerClicked());
    EXPECT_EQ(w.result, 1);
    server->registerCode = 5;
    ui.shown.clear();
    m.runRegisterWizard();
    // The display name is a single blank, which is why two spaces stand before the full stop.
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Unable to register new application  .\r\nPlease, see the server log for details."});
    server->registerCode = 0;
    w.displayName = "Gamma";
    m.runRegisterWizard();
    EXPECT_NE(app("Gamma"), nullptr);
    // The recorded call lists key, display name, file and startup type, the last being the 2 that
    // reset() had set.
    EXPECT_EQ(server->calls.back(), "registerApplication c Gamma " + file + " 2");

    // The browser starts in the install folder, once; a typed path is its name.
    reg.reg().setValue("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon", "InstallPath", std::string("/opt/quellon/"));
    w.fileName.clear();
    ui.file(std::string("/opt/quellon/x.ini"));
    w.browseClicked();
    // The install path was stored with a trailing slash, which is taken off for the dialog.
    EXPECT_EQ(ui.fileDialogs.back().initialFolder, "/opt/quellon");
    EXPECT_EQ(ui.fileDialogs.back().fileName, "");
    EXPECT_EQ(w.fileName, "/opt/quellon/x.ini");
    // An empty optional stands for a cancelled dialog: the earlier path is offered as the file
    // name and is still there afterwards.
    ui.file(std::nullopt);
    w.browseClicked();
    EXPECT_EQ(ui.fileDialogs.back().fileName, "/opt/quellon/x.ini");
    EXPECT_EQ(w.fileName, "/opt/quellon/x.ini");
}

TEST_F(Console, ManagingServersStopsAfterDetachingAndStartsAndReattaches) {
    auto& m = open();
    ServiceDialog d(m, ui);
    d.loadServerList();
    ASSERT_EQ(d.rows().size(), 1u);
    EXPECT_EQ(d.rows()[0].status, "Running");
    EXPECT_EQ(d.rows()[0].image, imageServerOn);
    // Both buttons depend on a selected row, so neither is enabled yet even though the service
    // runs.
    EXPECT_FALSE(d.startEnabled() || d.stopEnabled());
    d.select(0);
    EXPECT_TRUE(d.stopEnabled());
    ui.answer(Answer::No);
    d.stopClicked();
    EXPECT_TRUE(m.server()->connected);
    EXPECT_EQ(ui.shown.back().text, "Are you sure you wish to stop the Quellon Server?");
    ui.answer(Answer::Yes);
    d.stopClicked();
    EXPECT_FALSE(m.server()->connected);
    // The console unregisters from the server once as part of stopping it; the refused attempt
    // before sent nothing.
    EXPECT_EQ(std::count(server->calls.begin(), server->calls.end(), "unregisterCentral"), 1);
    EXPECT_EQ(d.rows()[0].status, "Stopped");
    EXPECT_TRUE(d.startEnabled());
    // False while the server is stopped and the console detached; it turns true once the start has
    // also brought the connection back.
    EXPECT_FALSE(d.closeRequested());
    d.startClicked();
    EXPECT_TRUE(m.server()->connected);
    EXPECT_TRUE(d.closeRequested());
    // A service that is not installed: no status, no button.
    services.states.clear();
    d.loadServerList();
    d.select(0);
    EXPECT_EQ(d.rows()[0].status, "");
    EXPECT_FALSE(d.startEnabled() || d.stopEnabled());
}

TEST_F(Console, ClosingIsRefusedWhileBusyAndStoresTheMaximisedBox) {
    auto& m = open();
    m.rememberWindowPosition({2, 5, 5, 900, 1200});
    EXPECT_TRUE(m.closeQuery());
    m.formClose();
    EXPECT_EQ(std::count(server->calls.begin(), server->calls.end(), "unregisterCentral"), 1);
    // The state 2 is kept, but the remembered height of 900 and width of 1200 are replaced by 320
    // and 580, centred on a 1024 by 768 screen: left 222, top 224.
    EXPECT_EQ(loadWindowPosition(), (WindowPosition{2, (1024 - 580) / 2, (768 - 320) / 2, 320, 580}));
    EXPECT_TRUE(m.closing());
    // Closing also takes the tree down, so serverNode() must be expected to be null from then on.
    EXPECT_EQ(m.serverNode(), nullptr);
}

TEST_F(Console, ViewOptionsRestoreWhatTheyHid) {
    auto& m = open();
    m.setTreeWidth(310);
    m.toggleTreePanel();
    EXPECT_EQ(m.treeWidth(), 0);
    m.toggleTreePanel();
    // Hiding sets the width to 0, so the earlier 310 has to be remembered apart from it.
    EXPECT_EQ(m.treeWidth(), 310);
    EXPECT_EQ(m.splitterWidth(), 4);
    m.toggleToolbar();
    m.toggleToolbar();
    EXPECT_EQ(m.toolbarHeight(), 28);
    // The navigation box selects the node of the chosen entry.
    m.select(app("Beta")->children[1].get());
    // The selected Sessions node lies four levels deep: root, server, Beta, Sessions. Entry 1 is
    // therefore the server.
    ASSERT_EQ(m.navigateBox().items().size(), 4u);
    m.navigate(1);
    EXPECT_EQ(m.selected(), m.serverNode());
}
