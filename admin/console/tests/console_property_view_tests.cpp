// The lists of a started application and the properties dialogs show their
// models (QT_QPA_PLATFORM=offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "admin/console/app_wizard.h"
#include "admin/console/central.h"
#include "admin/console/property_views.h"
#include "admin/console/tests/fake_server.h"
#include "admin/console/tests/qt_application.h"
#include "admin/console/views.h"
#include "platform/ui/scripted_ui.h"

using namespace console;

namespace {

class PropertyViews : public ::testing::Test {
protected:
    // Qt widgets need a QApplication before the first one is built, so it is made once for the
    // whole suite.
    static void SetUpTestSuite() {
        ensureQtApplication();
    }
    // "a" plays the stopped application and "b" the started one with two sessions. S2 is given no
    // address, which is why the lists below show it as an empty cell or as <free>.
    void SetUp() override {
        reg.registerServerClass();
        services.states[serverServiceName] = 4;
        server->apps["a"] = {"Alpha", 12};
        server->apps["b"] = {"Beta", 14};
        server->apps["b"].object->sessions = {fake::sessionRow("S1", "Active", int32_t{3}, "10.0.0.1"),
                                              fake::sessionRow("S2", "Free", int32_t{0})};
    }
    QStringList column(QTreeWidget* l, int col) {
        QStringList out;
        for (int i = 0; i < l->topLevelItemCount(); ++i) out << l->topLevelItem(i)->text(col);
        return out;
    }

    fake::TempRegistry reg;
    fake::Services services;
    quellon::Ref<fake::Server> server = quellon::make<fake::Server>();
    quellon::ui::ScriptedUi ui;
};

}  // namespace

TEST_F(PropertyViews, SessionsAndStatisticsListsShowTheirRows) {
    ConsoleModel::Hooks h;
    h.runningObject = [this](const std::string&) { return quellon::Ref<quellon::Object>(server); };
    h.makeCentral = [] { return quellon::Ref<quellon::Object>(quellon::make<Central>()); };
    std::unique_ptr<MainWindow> window;
    // The model exists before its window, so a change reported in between must find the pointer
    // empty and do nothing.
    h.changed = [&] {
        if (window) window->sync();
    };
    ConsoleModel model(ui, services, h);
    window = std::make_unique<MainWindow>(ui);
    ASSERT_TRUE(model.startConsole());
    window->attach(&model);
    Node* beta = model.serverNode()->children[2].get();
    ASSERT_TRUE(model.select(beta->children[1].get()));
    window->sync();
    QTreeWidget* sessions = window->listWidget(ListId::Sessions);
    EXPECT_EQ(window->currentDetail(), sessions);
    EXPECT_EQ(column(sessions, 0), (QStringList{"S1", "S2"}));
    EXPECT_EQ(column(sessions, 1), (QStringList{"10.0.0.1", ""}));
    EXPECT_EQ(column(sessions, 5), (QStringList{"7", "7"}));
    ASSERT_TRUE(model.select(beta->children[2].get()));
    window->sync();
    EXPECT_EQ(window->listWidget(ListId::Statistics)->topLevelItem(2)->text(1), "2");
    // The window was declared before the model and would outlive it at the end of the test;
    // dropping it here keeps the model it is attached to alive until the window is gone.
    window.reset();
}

// The dialogs are built on properties that are already loaded, so load() comes first. The stopped
// application gets three pages and the started one five. When the init file is not found, its page
// shows a sentence in place of the text.
TEST_F(PropertyViews, ApplicationPropertiesShowOnlyThePagesOfItsState) {
    ApplicationObject stopped(server, "a");
    AppProperties p(ui, stopped, server);
    p.load();
    AppPropertiesDialog d(p, nullptr);
    QStringList tabs;
    for (int i = 0; i < d.pages()->count(); ++i) tabs << d.pages()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"General", "Init File", "Log Directory"}));
    EXPECT_EQ(d.initFile()->toPlainText(), "Specified file not found.");

    ApplicationObject started(server, "b");
    AppProperties q(ui, started, server);
    q.load();
    AppPropertiesDialog e(q, nullptr);
    EXPECT_EQ(e.pages()->count(), 5);
    EXPECT_EQ(column(e.sessions(), 0), (QStringList{"10.0.0.1", "   <free>"}));
    EXPECT_EQ(e.memory()->topLevelItem(0)->text(0), "Process ID");
}

TEST_F(PropertyViews, ComponentsTreeFindSelectsTheFirstMatch) {
    auto top = quellon::make<fake::Table>();
    // The row packs its fields between bars; the third, QApComp.CPanel, turns up in the tree as
    // the ProgID line.
    top->add("main||QApComp.CPanel|/main||single", Variant());
    server->apps["b"].object->architecture = top;
    ComponentsTree tree = loadComponentsTree(server->apps["b"].object, "S1");
    ComponentsTreeDialog d(tree, ui, nullptr);
    // The search matches part of a line and ignores case: "progid" lands on "ProgID:
    // QApComp.CPanel".
    d.find("progid");
    ASSERT_NE(d.tree()->currentItem(), nullptr);
    EXPECT_EQ(d.tree()->currentItem()->text(0), "ProgID: QApComp.CPanel");
    d.find("absent");
    EXPECT_EQ(ui.texts().back(), "Component \"absent\" was not found.");
}

TEST_F(PropertyViews, TheAddToolWizardChecksItsFieldsAndEnterNeverConfirms) {
    // A rejected dialog must leave the wizard without fields, although a name was typed. The block
    // destroys this dialog before the next one is made.
    ToolWizard cancelled(ui);
    {
        ToolWizardDialog d(cancelled, nullptr);
        d.name()->setText("Tool");
        d.reject();
    }
    EXPECT_FALSE(cancelled.fields());

    ToolWizard wizard(ui);
    ToolWizardDialog d(wizard, nullptr);
    EXPECT_EQ(d.windowTitle(), "Add a new Quellon Tools Plug-in Module");
    bool welcome = false;
    for (auto* l : d.findChildren<QLabel*>()) welcome |= l->text() == ToolWizard::welcome;
    EXPECT_TRUE(welcome);
    EXPECT_EQ(d.browseButton()->text(), "&Browse");
    EXPECT_EQ(d.addButton()->text(), "&Add");
    ASSERT_EQ(d.runType()->count(), 2);
    EXPECT_EQ(d.runType()->itemText(0), "Wait for plug-in execution finish");
    EXPECT_EQ(d.runType()->itemText(1), "Do not wait for plug-in execution finish");
    EXPECT_EQ(d.runType()->currentIndex(), 0);

    // Enter moves down the fields and never confirms, not even on an incomplete page.
    d.show();
    // Each pair names a field and the one Enter must move to. The key is sent straight to the
    // widget, and focusWidget() tells the dialog's focus even where the window is not the active
    // one.
    for (auto [from, to] : {std::pair<QWidget*, QWidget*>{d.name(), d.description()},
                            {d.description(), d.executable()},
                            {d.executable(), d.runType()}}) {
        from->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(from, &enter);
        EXPECT_EQ(d.focusWidget(), to);
    }
    // The run type is the last field, so Enter has nowhere further to go. A plain QDialog would
    // click its default button on this key; here the dialog must stay open with no result and no
    // message.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(d.runType(), &enter);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(wizard.result, 0);
    EXPECT_TRUE(ui.shown.empty());

    // "&Add" names the first empty field; blanks are content here.
    d.addButton()->click();
    // Two blanks pass as a name, so the second click gets as far as the description. Each click
    // stops at the first empty field and shows one message, which gives three messages for three
    // clicks.
    d.name()->setText("  ");
    d.addButton()->click();
    d.description()->setText("mine");
    d.addButton()->click();
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Field Display Name cannot be empty.",
                                                    "Field Description cannot be empty.",
                                                    "Field Executable File cannot be empty."}));
    EXPECT_TRUE(d.isVisible());

    // "&Browse": from the install folder while empty, then from the command line's folder.
    ui.file("/opt/tools/run.sh");
    d.browseButton()->click();
    EXPECT_EQ(d.executable()->text(), "/opt/tools/run.sh");
    // No file stands for a cancelled dialog: the field keeps its earlier path. The call is
    // recorded all the same, so its starting values can be checked below.
    ui.file(std::nullopt);
    d.browseButton()->click();
    EXPECT_EQ(d.executable()->text(), "/opt/tools/run.sh");
    ASSERT_EQ(ui.fileDialogs.size(), 2u);
    EXPECT_EQ(ui.fileDialogs[0].title, "Select Executable File...");
    EXPECT_EQ(ui.fileDialogs[0].fileName, "");
    EXPECT_EQ(ui.fileDialogs[0].initialFolder, installFolder());
    EXPECT_EQ(ui.fileDialogs[0].defaultExtension, "exe");
    EXPECT_EQ(ui.fileDialogs[0].filter, "Plug-in Executable File (*.exe)|*.exe|All files (*.*)|*.*");
    EXPECT_EQ(ui.fileDialogs[1].fileName, "/opt/tools/run.sh");
    EXPECT_EQ(ui.fileDialogs[1].initialFolder, "/opt/tools");

    // Row 1 is the choice that does not wait, so it must come back as a false wait flag. The name
    // comes back with its two blanks untrimmed.
    d.runType()->setCurrentIndex(1);
    d.addButton()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    auto f = wizard.fields();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "  ");
    EXPECT_EQ(f->executable, "/opt/tools/run.sh");
    EXPECT_FALSE(f->wait);
}
