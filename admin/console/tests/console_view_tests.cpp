// The console's windows show what their models say (QT_QPA_PLATFORM=offscreen).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "admin/console/central.h"
#include "admin/console/tests/fake_server.h"
#include "admin/console/tests/qt_application.h"
#include "admin/console/views.h"
#include "platform/ui/scripted_ui.h"

using namespace console;

namespace {

// Runs a real ConsoleModel and MainWindow on the fakes. The model reads the fake server and
// services, its changed hook calls sync, and the tests then inspect the widgets.
class ConsoleView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureQtApplication();
    }
    void SetUp() override {
        // Registry, service state and applications are in place before startConsole, so the model
        // finds a registered server whose service is in state 4, which the service dialog lists as
        // Running.
        reg.registerServerClass();
        services.states[serverServiceName] = 4;
        server->apps["a"] = {"Alpha", 12};
        server->apps["b"] = {"Beta", 14};
        ConsoleModel::Hooks h;
        h.runningObject = [this](const std::string&) { return quellon::Ref<quellon::Object>(server); };
        h.makeCentral = [] { return quellon::Ref<quellon::Object>(quellon::make<Central>()); };
        // The model is built before the window, so the hook has to tolerate a null window. The
        // same check covers TearDown, where the model goes last.
        h.changed = [this] {
            if (window) window->sync();
        };
        model = std::make_unique<ConsoleModel>(ui, services, h);
        window = std::make_unique<MainWindow>(ui);
        ASSERT_TRUE(model->startConsole());
        window->attach(model.get());
    }
    void TearDown() override {
        // The window goes first because attach gave it a bare pointer to the model.
        window.reset();
        model.reset();
    }
    // Finds a node at any depth by its exact text in the first column. The first match wins when
    // several nodes share a name. A missing node gives null, so a caller that dereferences the
    // result must know the node is there.
    QTreeWidgetItem* item(const QString& text) {
        auto found = window->tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Members are destroyed in reverse order, so the registry, services, server and ui outlive the
    // model and the window built on them.
    fake::TempRegistry reg;
    fake::Services services;
    quellon::Ref<fake::Server> server = quellon::make<fake::Server>();
    quellon::ui::ScriptedUi ui;
    std::unique_ptr<ConsoleModel> model;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(ConsoleView, MainWindowShowsTreeListsAndActionsOfTheModel) {
    MainWindow& w = *window;
    EXPECT_EQ(w.windowTitle(), "Quellon Server - Quellon Central");
    QTreeWidget* tree = w.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Quellon Central");
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* srv = root->child(0);
    EXPECT_EQ(srv->text(0), "Quellon Server");
    ASSERT_EQ(srv->childCount(), 3);
    EXPECT_EQ(srv->child(0)->text(0), "Tools");
    EXPECT_EQ(srv->child(2)->childCount(), 3);
    EXPECT_EQ(tree->currentItem(), srv);
    EXPECT_EQ(w.currentDetail(), w.listWidget(ListId::Server));
    QTreeWidget* sv = w.listWidget(ListId::Server);
    EXPECT_EQ(sv->headerItem()->text(0), "Folders");
    EXPECT_EQ(sv->topLevelItemCount(), 3);
    EXPECT_FALSE(w.action("connect")->isEnabled());
    EXPECT_TRUE(w.action("disconnect")->isEnabled());
    EXPECT_FALSE(w.action("btnStart")->isEnabled());
    EXPECT_EQ(w.navigateBox()->count(), 2);

    // The operator picks the stopped application: its actions and empty list.
    tree->setCurrentItem(item("Alpha"));
    EXPECT_EQ(w.windowTitle(), "Alpha - Quellon Central");
    EXPECT_TRUE(w.action("btnStart")->isEnabled());
    EXPECT_TRUE(w.action("appUnregister")->isEnabled());
    EXPECT_FALSE(w.action("btnStop")->isEnabled());
    EXPECT_EQ(w.currentDetail(), w.listWidget(ListId::Application));
    EXPECT_EQ(w.listWidget(ListId::Application)->topLevelItemCount(), 0);

    // The sessions list has its seven columns.
    tree->setCurrentItem(item("Sessions"));
    QTreeWidget* sessions = w.listWidget(ListId::Sessions);
    EXPECT_EQ(w.currentDetail(), sessions);
    ASSERT_EQ(sessions->columnCount(), 7);
    EXPECT_EQ(sessions->headerItem()->text(6), "Client User Agent");
    EXPECT_EQ(w.navigateBox()->count(), 4);

    // The panel shows the model's steps while a start runs.
    tree->setCurrentItem(item("Alpha"));
    bool panelSeen = false;
    ui.onProcessEvents = [&] {
        // Events may be processed before the panel opens; those calls are passed over.
        if (!model->panel().visible) return;
        // The message carries 40 and 7, and the bar is expected to show their sum, 47.
        model->handleMessage({startProgressMessage, 40, 7});
        // isVisibleTo asks whether the panel would show if the window did, so the check holds
        // without the window being on screen. The tree has to be disabled while the start runs.
        panelSeen = w.panel()->isVisibleTo(&w) &&
                    w.panel()->findChild<QProgressBar*>()->value() == 47 &&
                    !w.tree()->isEnabled();
    };
    // The whole start is over when trigger returns: Server::act has set Alpha's status to 14, so
    // the panel is hidden and Stop is on.
    w.action("btnStart")->trigger();
    EXPECT_TRUE(panelSeen);
    EXPECT_FALSE(w.panel()->isVisibleTo(&w));
    EXPECT_TRUE(w.action("btnStop")->isEnabled());
    EXPECT_EQ(item("Alpha")->childCount(), 3);

    // Disconnected: the server node has no children and only Connect is on.
    w.action("disconnect")->trigger();
    EXPECT_EQ(item("Quellon Server")->childCount(), 0);
    EXPECT_TRUE(w.action("connect")->isEnabled());
    EXPECT_FALSE(w.action("srvRefresh")->isEnabled());
    EXPECT_EQ(w.listWidget(ListId::Server)->topLevelItemCount(), 0);
}

TEST_F(ConsoleView, DialogsShowTheirModels) {
    AppWizard wizard(ui);
    // reset comes first and the key after it, so the dialog opens with a key but no display name,
    // and Register is refused.
    wizard.reset();
    wizard.appKey = "k";
    AppWizardDialog d(wizard, window.get());
    EXPECT_EQ(d.windowTitle(), "Register a new Quellon application");
    EXPECT_EQ(d.key()->text(), "k");
    for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == "&Register") b->click();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Field Display Name cannot be empty."});

    ServiceDialog sd(*model, ui);
    sd.loadServerList();
    ServiceDialogView v(sd, window.get());
    EXPECT_EQ(v.windowTitle(), "Managing Quellon Servers");
    ASSERT_EQ(v.list()->topLevelItemCount(), 1);
    EXPECT_EQ(v.list()->topLevelItem(0)->text(1), "Running");
    // With no row selected Stop is off. Selecting the running server turns it on, while Start
    // stays off.
    EXPECT_FALSE(v.stopButton()->isEnabled());
    v.list()->setCurrentItem(v.list()->topLevelItem(0));
    EXPECT_TRUE(v.stopButton()->isEnabled());
    EXPECT_FALSE(v.startButton()->isEnabled());

    ServerPropertiesDialog p(serverProperties(*model->server()), ui, window.get());
    EXPECT_EQ(p.windowTitle(), "Quellon Server - Properties");
    QTreeWidget* apps = nullptr;
    // The applications table is picked by its header, whatever other trees the dialog holds; a
    // null result ends the test before it is used.
    for (auto* t : p.findChildren<QTreeWidget*>())
        if (t->headerItem()->text(0) == "Application") apps = t;
    ASSERT_NE(apps, nullptr);
    ASSERT_EQ(apps->topLevelItemCount(), 2);
    // Row 0 is Alpha: the fake keeps applications in a map sorted by key, a before b, and status
    // 12 is shown as stopped.
    EXPECT_EQ(apps->topLevelItem(0)->text(1), "stopped");

    AboutDialog about(ConsoleModel::aboutTexts(), window.get());
    EXPECT_EQ(about.windowTitle(), "About Quellon Central");
}

TEST_F(ConsoleView, PopupsShortcutsAndHintsOfSessionsAndServices) {
    MainWindow& w = *window;
    // Turns a popup into caption and shortcut pairs in menu order, so comparing vectors also
    // catches a wrong order and missing or extra entries. An action without a shortcut gives an
    // empty second string. toString uses the portable form by default, so Ctrl+N reads the same on
    // every platform.
    auto texts = [&](Popup p) {
        std::vector<std::pair<std::string, std::string>> out;
        for (QAction* a : w.popupActions(p))
            out.emplace_back(a->text().toStdString(), a->shortcut().toString().toStdString());
        return out;
    };
    using Items = std::vector<std::pair<std::string, std::string>>;
    // The Sessions node offers only what needs no row.
    EXPECT_EQ(texts(Popup::Sessions), (Items{{"Refresh", "F5"}, {"Create...", "Ctrl+N"}}));
    EXPECT_EQ(texts(Popup::SessionList), (Items{{"Refresh", "F5"},
                                                {"Lock", "Ctrl+L"},
                                                {"Unlock", "Ctrl+U"},
                                                {"Create...", "Ctrl+N"},
                                                {"Release", "Shift+Del"},
                                                {"Properties", ""}}));
    EXPECT_EQ(texts(Popup::Services), (Items{{"Console...", "Return"}, {"Properties", ""}}));

    // The selected Sessions node's shortcuts work in the tree; the list's in the list.
    window->tree()->setCurrentItem(item("Sessions"));
    EXPECT_TRUE(w.tree()->actions().contains(w.action("sesCreate")));
    EXPECT_FALSE(w.tree()->actions().contains(w.action("sesLock")));
    EXPECT_TRUE(w.listWidget(ListId::Sessions)->actions().contains(w.action("sesLock")));
    EXPECT_TRUE(w.listWidget(ListId::Services)->actions().contains(w.action("svcConsole")));

    // The status bar's hints.
    EXPECT_EQ(w.listWidget(ListId::Sessions)->statusTip(), "Use double click to lock/unlock selected active session...");
    EXPECT_EQ(w.action("svcConsole")->statusTip(), "Show console of the specified service...");
}
