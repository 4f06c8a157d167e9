// A started application's services with their consoles, sessions,
// statistics, the tools and the components tree, against scripted objects.
#include <gtest/gtest.h>

#include <thread>

#include "admin/console/central.h"
#include "admin/console/components_tree.h"
#include "admin/console/console_model.h"
#include "admin/console/tests/fake_services.h"
#include "platform/ui/scripted_ui.h"

using namespace console;
using quellon::ui::Answer;
using Calls = std::vector<std::string>;

namespace {

// Scripts a running server with one started application, two services and three sessions, and
// builds the console model on top. Hooks stand in for the dialogs and keep what they were given,
// so tests can check it.
class Children : public ::testing::Test {
protected:
    void SetUp() override {
        reg.registerServerClass();
        // The service's programmatic name must resolve to a class identifier, because the services
        // list shows that identifier in its third column.
        reg.reg().setValue("HKEY_CLASSES_ROOT\\QuellonTest.Service\\CLSID", "", "{C0FFEE00-0000-4000-8000-000000000010}");
        quellon::registerClassObject(fake::ServiceConsole::staticClassInfo());
        quellon::registerClassObject(fake::HTable::staticClassInfo());
        // State 4 is running, so the console finds its server service up when it starts.
        services.states[serverServiceName] = 4;
        server->apps["b"] = {"Beta", 14};
        app = server->apps["b"].object;
        app->services = quellon::make<fake::Table>();
        app->services->add("Pool", Variant(fake::serviceEntry("Pool", "Connector pool", pool)));
        app->services->add("Mail", Variant(fake::serviceEntry("Mail", "Mail manager", mail)));
        // Mail names no console, which makes it the case where there is nothing to show.
        mail->console = "";
        // Two active sessions share one address and the third is free without any. The statistics
        // test depends on this: three sessions, but one client.
        app->sessions = {fake::sessionRow("S1", "Active", int32_t{3}, "10.0.0.1"),
                         fake::sessionRow("S2", "Active", int32_t{4}, "10.0.0.1"),
                         fake::sessionRow("S3", "Free", int32_t{0}, "", "99")};
        app->locked = {"S2"};
        // The counter is shared by all tests in the process, so it starts from zero for each.
        fake::ServiceConsole::created() = 0;
    }
    void TearDown() override {
        // The model goes first, while the class objects it may still use are registered. Revoking
        // them and emptying the shared call log keeps one test from affecting the next.
        model.reset();
        quellon::revokeClassObject(fake::ServiceConsole::staticClassInfo());
        quellon::revokeClassObject(fake::HTable::staticClassInfo());
        fake::log().take();
    }
    ConsoleModel& open() {
        ConsoleModel::Hooks h;
        // Returns the scripted server whatever name is asked for.
        h.runningObject = [this](const std::string&) -> quellon::Ref<quellon::Object> { return server; };
        h.makeCentral = [this] {
            // The test keeps its own reference to the central object, so it can call back into it
            // as a service console would.
            central = quellon::make<Central>();
            return quellon::Ref<quellon::Object>(central);
        };
        h.showAddToolWizard = [this] { return wizard; };
        h.showToolProperties = [this](const ToolProperties& p) { toolProps = p; };
        h.showServiceProperties = [this](const ServiceProperties& p) { serviceProps = p; };
        h.showSessionProperties = [this](const SessionProperties& p) { sessionProps = p; };
        model = std::make_unique<ConsoleModel>(ui, services, h);
        EXPECT_TRUE(model->startConsole());
        // Drops the calls logged during startup, so a test's expectations begin with its own
        // actions.
        fake::log().take();
        return *model;
    }
    // Looks two levels below the server node, among the children of the applications, and gives
    // null when no text matches.
    Node* child(const std::string& text) {
        for (auto& a : model->serverNode()->children)
            for (auto& c : a->children)
                if (c->text == text) return c.get();
        return nullptr;
    }
    // The tools node is the server's first child; the application follows at index 1.
    Node* tools() { return model->serverNode()->children[0].get(); }
    // A tool's entry as an installer writes it: missing values stay out.
    void registerTool(const std::string& subkey, std::optional<std::string> name, std::optional<std::string> description,
                      std::optional<std::string> executable, quellon::registry::Value wait) {
        const std::string k = std::string(pluginsKey) + "\\" + subkey;
        if (name) reg.reg().setValue(k, "Name", *name);
        if (description) reg.reg().setValue(k, "Description", *description);
        if (executable) reg.reg().setValue(k, "Executable", *executable);
        reg.reg().setValue(k, "Wait", wait);
    }
    void selectSession(int row) { model->selectRow(ListId::Sessions, row); }

    fake::TempRegistry reg;
    fake::Services services;
    quellon::Ref<fake::Server> server = quellon::make<fake::Server>();
    quellon::Ref<fake::App> app;
    quellon::Ref<fake::Service> pool = quellon::make<fake::Service>(), mail = quellon::make<fake::Service>();
    quellon::Ref<Central> central;
    quellon::ui::ScriptedUi ui;
    std::unique_ptr<ConsoleModel> model;
    // Left empty until a test fills it, in which case the add-tool hook hands these fields to the
    // model.
    std::optional<ToolFields> wizard;
    ToolProperties toolProps;
    ServiceProperties serviceProps;
    SessionProperties sessionProps;
};

}  // namespace

TEST_F(Children, ServiceConsoleIsAttachedOnceShownEachTimeAndDetachedByItsIdentifier) {
    auto& m = open();
    ASSERT_TRUE(m.select(child("Services")));
    const ListView& l = m.list(ListId::Services);
    ASSERT_EQ(l.rows.size(), 2u);
    EXPECT_EQ(l.rows[0].caption, "Connector pool");
    EXPECT_EQ(l.rows[0].image, 9);
    EXPECT_EQ(l.rows[0].columns, (Calls{"Pool", "QuellonTest.Service", "{C0FFEE00-0000-4000-8000-000000000010}"}));

    EXPECT_TRUE(m.showServiceConsole(0));
    // The second call reuses the console object. The log shows registerCentral once, while the
    // service and application are registered again at each showing.
    EXPECT_TRUE(m.showServiceConsole(0));
    EXPECT_EQ(fake::ServiceConsole::created(), 1);
    EXPECT_EQ(fake::log().take(),
              (Calls{"console.registerCentral", "console.registerService", "console.registerApplication",
                     "service.registerConsole object", "console.showConsole", "console.registerService",
                     "console.registerApplication", "service.registerConsole object", "console.showConsole"}));
    EXPECT_FALSE(m.infoPanel().visible);
    EXPECT_TRUE(ui.shown.empty());

    // The console calls back on a thread of its own, in other letters.
    std::string uid = fake::ServiceConsole::lastUid();
    ASSERT_FALSE(uid.empty());
    // The identifier comes back in lower case, so finding the console must not depend on letter
    // case.
    for (char& c : uid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int32_t found = 0, unknown = 0;
    // Joining before the checks makes both results complete and visible to this thread. The known
    // identifier gives 0 and the unknown one -15.
    std::thread([&] {
        found = central->unregisterConsole(uid);
        unknown = central->unregisterConsole("{00000000-0000-0000-0000-000000000000}");
    }).join();
    EXPECT_EQ(found, 0);
    EXPECT_EQ(unknown, -15);
    // Detaching runs in a fixed order: the service drops the console first, then the console drops
    // the service and the central object.
    EXPECT_EQ(fake::log().take(),
              (Calls{"service.unregisterConsole object", "console.unregisterService", "console.unregisterCentral"}));

    // Attached again, then the application stops: every service lets go.
    EXPECT_TRUE(m.showServiceConsole(0));
    fake::log().take();
    // Index 1 is the application, since the tools node comes first.
    ASSERT_TRUE(m.select(model->serverNode()->children[1].get()));
    m.stopApplication();
    // Pool drops its attached console. Mail had none attached, yet it is still told to let go,
    // with an empty reference.
    EXPECT_EQ(fake::log().take(),
              (Calls{"service.unregisterConsole object", "console.unregisterService", "console.unregisterCentral",
                     "service.unregisterConsole empty"}));
    EXPECT_EQ(central->unregisterConsole(fake::ServiceConsole::lastUid()), -15);
}

TEST_F(Children, ServicesWithoutAConsoleOrAReferenceSayWhy) {
    // A null service reference has to keep its row in the list and be reported as corrupted by the
    // properties.
    app->services->add("Broken", Variant(fake::serviceEntry("Broken", "Broken one", nullptr)));
    pool->console = "QuellonTest.NoSuchConsole";
    auto& m = open();
    ASSERT_TRUE(m.select(child("Services")));
    EXPECT_FALSE(m.showServiceConsole(1));
    EXPECT_FALSE(m.showServiceConsole(0));
    auto texts = ui.texts();
    // One message for Mail, which has no console, and two for Pool: the reason its console could
    // not be created, then the general notice.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Console of Mail manager service: \r\nConsole not available.");
    // Comparing from position 0 tests the beginning alone, because the rest is the reason for the
    // failed creation and is not fixed here.
    EXPECT_EQ(texts[1].rfind("Console of Connector pool service: \r\n", 0), 0u);
    EXPECT_NE(texts[1], texts[2]);
    EXPECT_EQ(texts[2], "Console of Connector pool service: \r\nConsole not available.");
    m.serviceProperties(2);
    EXPECT_EQ(serviceProps.caption, "Broken one - Properties");
    EXPECT_EQ(serviceProps.status, "Access denied. Service is corrupted");
    m.serviceProperties(0);
    EXPECT_EQ(serviceProps.key, "Pool");
    EXPECT_EQ(serviceProps.status, "Access granted. Service is available");
}

TEST_F(Children, SessionRowsImagesMenusAndActions) {
    auto& m = open();
    ASSERT_TRUE(m.select(child("Sessions")));
    const ListView& l = m.list(ListId::Sessions);
    ASSERT_EQ(l.rows.size(), 3u);
    // Image 13 marks an active session, 14 a locked one and 12 a free one.
    EXPECT_EQ(l.rows[0].image, 13);
    EXPECT_EQ(l.rows[1].image, 14);
    EXPECT_EQ(l.rows[2].image, 12);
    EXPECT_EQ(l.rows[0].columns.size(), 17u);
    EXPECT_EQ((Calls{l.rows[0].columns.begin(), l.rows[0].columns.begin() + 6}),
              (Calls{"10.0.0.1", "3", "5 s", "10:00:00", "7", "agent S1"}));
    EXPECT_EQ((Calls{l.rows[2].columns.begin(), l.rows[2].columns.begin() + 7}), (Calls{"", "", "", "", "99", "", "m8"}));

    struct Case {
        // Row -1 means no selection, which disables everything. An active session can be locked or
        // released, a locked one only unlocked, and a free one only released.
        int row;
        bool lock, unlock, release;
    } cases[] = {{-1, false, false, false}, {0, true, false, true}, {1, false, true, false}, {2, false, false, true}};
    for (auto c : cases) {
        selectSession(c.row);
        SessionMenu menu = m.sessionMenu();
        EXPECT_EQ(std::tuple(menu.lock, menu.unlock, menu.release), std::tuple(c.lock, c.unlock, c.release)) << c.row;
    }

    fake::log().take();
    // The lock must reach the server as its first call, and the row must then show the locked
    // image.
    m.doubleClick(ListId::Sessions, 0);  // active: lock
    EXPECT_EQ(fake::log().take().at(0), "lockSession S1");
    EXPECT_EQ(l.rows[0].image, 14);

    selectSession(1);
    // The menu does not offer release for a locked session, but calling it directly still asks
    // first. After No, no release call may appear in the log.
    ui.answer(Answer::No);
    m.releaseSession();
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Selected session has been locked.\r\nAll session data will be lost!\r\n"
                                "Are you sure you wish to release this session from the application?");
    for (auto& c : fake::log().take()) EXPECT_NE(c.rfind("releaseSession", 0), 0u) << c;

    selectSession(2);  // free: no question
    m.releaseSession();
    // The count stays at 1, so no question was added; the free session goes at once and two rows
    // remain.
    EXPECT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(l.rows.size(), 2u);

    // Released meanwhile by the server.
    selectSession(0);
    // The session disappears on the server while the console still lists it. The release then
    // reports that it was already released and refreshes the list, leaving S2.
    app->sessions.erase(app->sessions.begin());
    ui.answer(Answer::Yes);
    m.releaseSession();
    EXPECT_EQ(ui.shown.back().text, "Unable to release session S1.\r\nThe selected session has already been released.");
    EXPECT_EQ(l.rows.size(), 1u);

    // S1 and S3 are gone, so row 0 is now S2. The same scripted code makes unlocking fail as well.
    app->lockCode = 5;
    selectSession(0);
    m.unlockSession();
    EXPECT_EQ(ui.shown.back().text, "Unable to unlock session S2. Error: 5");

    m.createSession();
    app->createCode = 1;
    m.createSession();
    auto texts = ui.texts();
    // Counted from the end, because earlier steps have already shown messages of their own.
    EXPECT_EQ(texts[texts.size() - 2], "New free session will be created.\r\nPlease wait, this operation may take a few seconds...");
    EXPECT_EQ(texts.back(), "Unable to create new free session. Max Session Count overflow.");

    selectSession(0);
    m.sessionProperties();
    EXPECT_EQ(sessionProps.caption, "S2 - Properties");
    // The failed unlock left S2 locked, so its state combines both words.
    EXPECT_EQ(sessionProps.state, "active-locked");
    EXPECT_TRUE(sessionProps.clientPage);
}

TEST_F(Children, StatisticsCountOneClientPerAddressAndStopCleanlyOnABadHitsCell) {
    auto& m = open();
    ASSERT_TRUE(m.select(child("Statistics")));
    const ListView& l = m.list(ListId::Statistics);
    std::vector<std::pair<std::string, std::string>> got;
    for (auto& r : l.rows) got.emplace_back(r.caption, r.columns.at(0));
    // One unique address comes from S1 and S2, and the free session adds none. Their hits add up
    // to 3 + 4 + 0 = 7. S2 counts as both active and locked, so these counts overlap.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"Start time", "2026-12-14 09:00:00"},
                       {"Currently connected clients (unique IPs)", "1"},
                       {"Currently created sessions", "3"},
                       {"Active sessions", "2"},
                       {"Free sessions", "1"},
                       {"Locked sessions", "1"},
                       {"Hits (for currently created sessions)", "7"},
                       {"Hits (for whole application)", "42"},
                       {"Memory usage (kB)", "2048"}}));
    EXPECT_EQ(l.rows[0].image, 20);

    // Cell 2 of a session row holds its hits. Text there must empty the list and show one message
    // rather than leave some rows filled.
    app->sessions[1][2] = "many";
    m.refreshStatistics();
    EXPECT_TRUE(l.rows.empty());
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "'many' is not a valid integer value");
    // With the number restored, the next refresh has to bring back all nine rows.
    app->sessions[1][2] = int32_t{4};
    m.refreshStatistics();
    EXPECT_EQ(l.rows.size(), 9u);

    // Without sessions the per-session figures fall to 0, while the hits of the whole application
    // stay at 42.
    app->sessions.clear();
    m.refreshStatistics();
    EXPECT_EQ(l.rows.at(1).columns[0], "0");
    EXPECT_EQ(l.rows.at(6).columns[0], "0");
    EXPECT_EQ(l.rows.at(7).columns[0], "42");
}

TEST_F(Children, ToolsFromTheRegistryAddRemoveRunAndProperties) {
    auto& r = reg.reg();
    const std::string k = std::string(pluginsKey) + "\\";
    registerTool("Good", "Good tool", "does good", "/bin/sh -c \"exit 2\"", uint32_t{1});
    // Two incomplete entries: this one lacks a description and the next stores Wait as text.
    // Neither may appear in the list.
    registerTool("NoDescription", "x", std::nullopt, "y", uint32_t{1});
    registerTool("TextWait", "x", "x", "y", std::string("1"));
    auto& m = open();
    ASSERT_TRUE(m.select(tools()));
    // The built-in tool at row 0 and the one complete entry at row 1.
    ASSERT_EQ(m.tools().size(), 2u);
    EXPECT_EQ(m.list(ListId::Tool).rows[1].caption, "Good tool");

    m.selectRow(ListId::Tool, 1);
    m.runTool();  // waited for: exit code 2 is reported
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Tools");
    // The exit code 2 is also looked up as a system error, which explains the text in brackets.
    EXPECT_EQ(ui.shown[0].text, "Specified Tools Plug-in Module \"Good tool\" cannot be execute.\r\n"
                                "Quellon Central has returned code: 2\r\n[No such file or directory.]\r\n"
                                "Please, contact the Quellon support.");
    m.toolProperties();
    EXPECT_EQ(toolProps.status, "Plug-in module");
    EXPECT_EQ(toolProps.runType, "Wait for plug-in execution finish");

    // The key name drops the blanks, giving MyTool, while the stored display name keeps both of
    // them.
    wizard = ToolFields{"My  Tool", "mine", "/bin/sh -c \"exit 3\"", false};
    EXPECT_TRUE(m.addTool());
    EXPECT_EQ(r.text(k + "MyTool", "Name"), "My  Tool");
    EXPECT_EQ(r.number(k + "MyTool", "Wait"), 0u);
    m.selectRow(ListId::Tool, 2);
    m.runTool();  // not waited for: the exit code is never looked at
    // Still one message: the exit code 3 of a tool that is not waited for is not reported.
    EXPECT_EQ(ui.shown.size(), 1u);

    // Without blanks and letter case this is the same key as MyTool, so adding it is refused and
    // the count stays at three.
    wizard = ToolFields{"myt ool", "dup", "z", true};
    EXPECT_FALSE(m.addTool());
    EXPECT_EQ(ui.shown.back().text, "Unable to add a new Quellon Tools Plug-in Module.\r\nUsed display name [myt ool] already exists.");
    EXPECT_EQ(m.tools().size(), 3u);

    m.selectRow(ListId::Tool, 0);
    m.removeTool();
    // The built-in tool has no registry entry of its own to delete, and its properties show an
    // undefined executable.
    EXPECT_EQ(ui.shown.back().text, "Quellon Tools Build-in Module [Register application] cannot be removed.");
    m.toolProperties();
    EXPECT_EQ(toolProps.executable, "<undefined>");
    m.selectRow(ListId::Tool, 2);
    ui.answer(Answer::Yes);
    m.removeTool();
    // Removing deletes the key in the registry as well as the row.
    EXPECT_FALSE(r.keyExists(k + "MyTool"));
    EXPECT_EQ(m.tools().size(), 2u);
}

TEST_F(Children, ANameOfBlanksNeverAddressesThePlugInsKeyItself) {
    auto& r = reg.reg();
    const std::string k = std::string(pluginsKey) + "\\";
    registerTool("Kept", "Kept", "stays", "/bin/true", uint32_t{1});
    auto& m = open();
    ASSERT_TRUE(m.select(tools()));
    // Once blanks are dropped, nothing usable is left of these names. The resulting path would
    // then be the plug-ins key itself, under which all tools are kept.
    for (const char* name : {"", "   ", " \\ "}) {
        wizard = ToolFields{name, "d", "/bin/true", true};
        EXPECT_FALSE(m.addTool()) << "[" << name << "]";
        EXPECT_EQ(ui.shown.back().text, std::string("Unable to add a new Quellon Tools Plug-in Module.\r\nDisplay name [") +
                                            name + "] cannot name a Plug-in Module.");
    }
    EXPECT_FALSE(r.value(pluginsKey, "Name")) << "nothing is written onto the key itself";
    EXPECT_EQ(m.tools().size(), 2u);

    // A row whose caption is blanks only (written by other means) is refused too.
    ToolObject blank{1, "  ", 0, nullptr, "/bin/true", "d", true};
    // Yes is queued so that the refusal cannot come from a declined question.
    ui.answer(Answer::Yes);
    EXPECT_FALSE(console::removeTool(ui, blank));
    EXPECT_EQ(ui.shown.back().text, "Specified Plug-in Module cannot be removed.\r\nRegistry: Invalid argument");
    // Deleting the plug-ins key itself would have taken this tool with it.
    EXPECT_TRUE(r.keyExists(k + "Kept"));
}

TEST_F(Children, ComponentsTreeCountsLevelsImagesAndFinds) {
    auto top = quellon::make<fake::Table>(), kids = quellon::make<fake::Table>();
    // An entry's key packs its fields between bars, with the name first, the programmatic name
    // third and the path fourth. The value holds the nested table, or nothing for a leaf.
    kids->add("check|x|QApComp.CCheckBox2|/main/check||multi", Variant());
    kids->add("browse||QApDataComp.CBrowse|/main/browse||single", Variant());
    top->add("main.main||QApComp.CPanel|/main|p=1|single", Variant(kids));
    app->architecture = top;
    Ref<quellon::Object> a = app;
    ComponentsTree t = loadComponentsTree(a, "S1");
    // Three components: main and its two children. Main is level 1 and the children are level 2,
    // so the deepest level is 2.
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.maxLevel, 2);
    ASSERT_EQ(t.root->children.size(), 1u);
    ComponentNode* main = t.root->children[0].get();
    EXPECT_EQ(main->text, "main.main");
    EXPECT_EQ(main->image, 6);
    EXPECT_EQ(main->children[2]->text, "Template: <none>");
    // Four lines of detail come first, so the two nested components sit at indexes 4 and 5. The
    // detail lines are not included in the count of 3.
    ASSERT_EQ(main->children.size(), 6u);
    EXPECT_EQ(main->children[4]->image, 12);
    EXPECT_EQ(main->children[5]->image, 2);
    EXPECT_EQ(main->children[5]->children[2]->text, "Template: none");
    // The search ignores letter case, matches part of a node's text and returns the first hit,
    // here main's own line.
    EXPECT_EQ(t.find("PROGID")->text, "ProgID: QApComp.CPanel");
    EXPECT_EQ(t.find("nothing"), nullptr);
    EXPECT_EQ(componentNotFoundText("nothing"), "Component \"nothing\" was not found.");
    // Loading clears both tables once it has read them, the nested one included.
    EXPECT_EQ(top->cleared, 1);
    EXPECT_EQ(kids->cleared, 1);

    // An error code from the application gives a tree that still has its root, but with no
    // children and a count of 0.
    app->architectureCode = 3;
    ComponentsTree none = loadComponentsTree(a, "S1");
    EXPECT_TRUE(none.root->children.empty());
    EXPECT_EQ(none.count, 0);
}
