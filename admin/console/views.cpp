/*
 * Draws the console with Qt widgets and passes the operator's actions to the models, which hold
 * the state. In the main window a handler calls the ConsoleModel, and sync later rebuilds the
 * tree, lists, actions and panel from it; nothing is read back from the widgets as truth. The flag
 * syncing_ keeps signals raised by that rebuild from reaching the model as if the operator had
 * acted. A model must be attached before the window shows or does much, so handlers test model_
 * first. The dialogs further down follow the same pattern on a smaller scale, each with its own
 * model or a set of finished texts.
 */
#include "admin/console/views.h"

#include <filesystem>

#include "platform/ui/qt/file_properties_view.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace console {
namespace {

// Reads the bytes as UTF-8, the counterpart of the toStdString calls that carry entered text back.
QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Paints a 16 by 16 badge, a coloured square with one letter, instead of loading a picture. A
// negative number gives an empty icon, and a number without an entry gives a grey "?". QPixmap
// needs the application object, so no icon can be made before that exists.
QIcon iconFor(int image) {
    if (image < 0) return {};
    struct Look {
        QColor colour;
        const char* letter;
    };
    static const std::map<int, Look> looks = {
        {imageRoot, {QColor(40, 90, 160), "Q"}},     {imageServerOff, {QColor(140, 140, 140), "S"}},
        {imageServerOn, {QColor(30, 150, 60), "S"}}, {imageOpen, {QColor(220, 170, 40), ">"}},
        {imageStopped, {QColor(190, 40, 40), "A"}},  {imageStarted, {QColor(30, 150, 60), "A"}},
        {imagePending, {QColor(230, 150, 20), "A"}}, {imageDisabled, {QColor(120, 120, 120), "A"}},
        {imageTools, {QColor(110, 80, 160), "T"}},   {imageBuiltinTool, {QColor(110, 80, 160), "+"}},
        {imageServices, {QColor(20, 120, 150), "v"}}, {imageSessions, {QColor(20, 120, 150), "s"}},
        {imageStatistics, {QColor(20, 120, 150), "%"}}, {imageService, {QColor(20, 120, 150), "s"}},
        {imageSessionFree, {QColor(140, 140, 140), "f"}}, {imageSessionActive, {QColor(30, 150, 60), "u"}},
        {imageSessionLocked, {QColor(190, 40, 40), "L"}}, {imageStatistic, {QColor(20, 120, 150), "#"}}};
    auto it = looks.find(image);
    Look look = it != looks.end() ? it->second : Look{QColor(90, 90, 90), "?"};
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(look.colour);
    p.setPen(look.colour.darker());
    // The half-pixel offset puts the one-pixel outline on whole pixels: the edge runs from 0.5 to
    // 15.5, so the pen covers pixels 0 to 15 and stays sharp under antialiasing.
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, look.letter);
    return QIcon(pm);
}

// Builds all widgets once, with model_ still unset; the contents arrive with attach. Qt's parent
// links own the widgets, so the members are plain pointers.
MainWindow::MainWindow(quellon::ui::UiServices& ui) : ui_(ui) {
    setWindowTitle(consoleTitle);
    resize(780, 480);
    splitter_ = new QSplitter(this);
    tree_ = new QTreeWidget(splitter_);
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    details_ = new QStackedWidget(splitter_);
    noData_ = new QLabel("No data available for this view.", details_);
    noData_->setAlignment(Qt::AlignCenter);
    details_->addWidget(noData_);
    // One list per ListId, stored at the index of its enum value. sync casts between index and id
    // in the same way, so the order of lists_ and of the enum must agree.
    for (size_t i = 0; i < lists_.size(); ++i) {
        auto* l = new QTreeWidget(details_);
        l->setRootIsDecorated(false);
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        l->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lists_[i] = l;
        details_->addWidget(l);
        const ListId id = static_cast<ListId>(i);
        if (id == ListId::Sessions) l->setStatusTip("Use double click to lock/unlock selected active session...");
        connect(l, &QTreeWidget::itemSelectionChanged, this, [this, l, id] {
            // sync clears and reselects rows, which raises this signal too. Without the syncing_
            // test the model would be told of selections that nobody made.
            if (syncing_ || !model_) return;
            auto sel = l->selectedItems();
            // A cleared selection is passed on as -1, the same value that sync and popupActions
            // treat as no row.
            model_->selectRow(id, sel.isEmpty() ? -1 : l->indexOfTopLevelItem(sel.first()));
        });
        connect(l, &QTreeWidget::itemDoubleClicked, this, [this, l, id](QTreeWidgetItem* item) {
            if (model_) model_->doubleClick(id, l->indexOfTopLevelItem(item));
        });
        connect(l, &QTreeWidget::customContextMenuRequested, this, [this, l, id](const QPoint& at) {
            // The model is asked before anything is selected, so a refused menu changes nothing.
            if (!model_ || !model_->listMenuAllowed(id)) return;
            Popup popup = id == ListId::Central      ? Popup::Server
                          : id == ListId::Server     ? Popup::Application
                          : id == ListId::Tool       ? Popup::ToolList
                          : id == ListId::Services   ? Popup::Services
                          : id == ListId::Sessions   ? Popup::SessionList
                          : id == ListId::Statistics ? Popup::Statistics
                                                     : Popup::None;
            int row = model_->list(id).selected;
            // The popup's commands carry no row of their own, so the tree selection moves to the
            // clicked row's node before the menu opens. Row 0 and a missing selection (-1) leave
            // the tree selection as it is.
            if (id == ListId::Server && row > 0) model_->select(model_->list(id).rows[static_cast<size_t>(row)].node);
            if (id == ListId::Central) model_->select(model_->serverNode());
            popupFor(popup, l->viewport()->mapToGlobal(at));
        });
    }
    // Extra width goes to the right-hand pane when the window grows; the tree starts at 250 of the
    // 780 pixels.
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({250, 530});
    setCentralWidget(splitter_);

    // A child of the stacked widget but not one of its pages: it floats above whichever page is
    // current. sync places it, fills it and shows or hides it.
    panel_ = new QFrame(details_);
    panel_->setFrameShape(QFrame::Panel);
    panel_->setFrameShadow(QFrame::Raised);
    panel_->setAutoFillBackground(true);
    panel_->resize(StartStopPanel::width, StartStopPanel::height);
    auto* pl = new QGridLayout(panel_);
    auto* picture = new QLabel(panel_);
    picture->setPixmap(iconFor(imagePending).pixmap(32, 32));
    panelText_ = new QLabel(panel_);
    panelText_->setWordWrap(true);
    panelBar_ = new QProgressBar(panel_);
    panelBar_->setRange(0, 100);
    panelStep_ = new QLabel(panel_);
    pl->addWidget(picture, 0, 0);
    pl->addWidget(panelText_, 0, 1);
    pl->addWidget(panelBar_, 1, 0, 1, 2);
    pl->addWidget(panelStep_, 2, 0, 1, 2);
    panel_->hide();

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now) {
        if (syncing_ || !model_ || !now) return;
        if (!model_->select(nodeOf(now))) sync();  // refused while busy: the old selection stays
    });
    // Qt has already opened or closed the item when this runs. If the model's selection is locked,
    // sync puts the item back from the node's own flag; otherwise the flag is updated, so that the
    // next rebuild shows the same state.
    auto expandOrCollapse = [this](QTreeWidgetItem* item, bool expanded) {
        if (syncing_ || !model_) return;
        Node* n = nodeOf(item);
        if (!n || model_->selectionLocked()) {
            sync();
            return;
        }
        n->expanded = expanded;
        model_->select(n);
    };
    // Capturing by value copies expandOrCollapse into the connection. A reference would dangle,
    // because the lambda is a local of this constructor.
    connect(tree_, &QTreeWidget::itemExpanded, this, [=](QTreeWidgetItem* i) { expandOrCollapse(i, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [=](QTreeWidgetItem* i) { expandOrCollapse(i, false); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!model_ || !model_->treeMenuAllowed()) return;
        // A click on empty space selects nothing, and the popup then belongs to the node that was
        // already selected. The popup kind is read after the selection, so it fits the clicked
        // node.
        if (QTreeWidgetItem* item = tree_->itemAt(at)) {
            model_->select(nodeOf(item));
            tree_->setFocus();
        }
        popupFor(model_->actions().treePopup, tree_->viewport()->mapToGlobal(at));
    });
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        // A width of 0 is not passed on, because sync reads a tree width of 0 as a hidden tree
        // panel.
        if (model_ && splitter_->sizes().value(0) > 0) model_->setTreeWidth(splitter_->sizes().value(0));
    });
    buildMenus();
}

// Creates an action and files it under its name, by which the rest of the window finds it. Names
// must be unique: a second action of the same name would replace the first in actions_, and
// enabling by name would then miss the first. The window owns the action.
QAction* MainWindow::makeAction(const std::string& name, const QString& text, const QKeySequence& key) {
    auto* a = new QAction(text, this);
    if (!key.isEmpty()) a->setShortcut(key);
    actions_[name] = a;
    return a;
}

// Creates every action of the window, then the toolbar. An action must be made here before
// action(name) asks for it, which is why the status tips and the toggles below follow the
// makeAction calls.
void MainWindow::buildMenus() {
    // Connects an action to a call on the model. The model is looked up when the action fires, not
    // now, since none is attached while the menus are built.
    auto run = [this](QAction* a, std::function<void(ConsoleModel&)> f) {
        connect(a, &QAction::triggered, this, [this, f] {
            if (model_) f(*model_);
        });
        return a;
    };
    // Main menu.
    QMenu* consoleMenu = menuBar()->addMenu("&Console");
    consoleMenu->setStatusTip("Contains commands for controlling this console");
    QAction* exit = makeAction("exit", "E&xit");
    exit->setStatusTip("Close the Quellon Central...");
    // Goes through close, and so through closeEvent, where the model can still refuse.
    connect(exit, &QAction::triggered, this, &QWidget::close);
    consoleMenu->addAction(exit);
    QMenu* view = menuBar()->addMenu("&View");
    view->setStatusTip("Contains commands for customizing this window");
    for (auto [name, text, tip] : {std::tuple{"toolbar", "&Toolbar", "Show/Hide toolbar buttons..."},
                                   std::tuple{"statusbar", "Status &Bar", "Show/Hide status bar panel..."},
                                   std::tuple{"treepanel", "T&ree Panel", "Show/Hide tree view panel..."}}) {
        QAction* a = makeAction(name, text);
        a->setCheckable(true);
        a->setChecked(true);
        a->setStatusTip(tip);
        view->addAction(a);
    }
    // Qt flips the check mark by itself on a click; the model decides what is shown, and sync sets
    // the mark again from its sizes.
    run(action("toolbar"), [](ConsoleModel& m) { m.toggleToolbar(); });
    run(action("statusbar"), [](ConsoleModel& m) { m.toggleStatusBar(); });
    run(action("treepanel"), [](ConsoleModel& m) { m.toggleTreePanel(); });
    view->addSeparator();
    // An action group is exclusive by default, so checking one style unchecks the others.
    auto* styles = new QActionGroup(this);
    const char* styleNames[] = {"Lar&ge Icons", "S&mall Icons", "&List", "&Details"};
    for (int i = 0; i < 4; ++i) {
        // The loop index is both the style number for the model and part of the name: "style3" is
        // Details. sync builds the same name from viewStyle() to set the check mark.
        QAction* a = makeAction("style" + std::to_string(i), styleNames[i]);
        a->setCheckable(true);
        styles->addAction(a);
        view->addAction(a);
        run(a, [i](ConsoleModel& m) { m.setViewStyle(i); });
    }
    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->setStatusTip("Contains extra commands for managing applications");
    auto toolsAction = [&](const std::string& name, const QString& text, QKeySequence key,
                           std::function<void(ConsoleModel&)> f) {
        QAction* a = makeAction(name, text, key);
        tools->addAction(a);
        run(a, std::move(f));
    };
    toolsAction("connect", "&Connect", Qt::Key_F11, [](ConsoleModel& m) { m.connect(); });
    toolsAction("disconnect", "&Disconnect", Qt::Key_F12, [](ConsoleModel& m) { m.disconnect(); });
    toolsAction("manage", "&Manage...", QKeySequence("Ctrl+M"), [](ConsoleModel& m) { m.manage(); });
    action("connect")->setStatusTip("Connect to the Quellon Server Service...");
    action("disconnect")->setStatusTip("Disconnect from the Quellon Server Service...");
    QMenu* help = menuBar()->addMenu("&Help");
    help->setStatusTip("Contains commands for displaying Help");
    QAction* about = makeAction("about", "About Quellon Central");
    help->addAction(about);
    // The texts come from a static function, so this works without an attached model, unlike the
    // actions connected through run.
    connect(about, &QAction::triggered, this, [this] {
        AboutDialog d(ConsoleModel::aboutTexts(), this);
        d.exec();
    });

    // Popup actions: their shortcuts work while the popup's control has the focus.
    auto popupAction = [&](const std::string& name, const QString& text, QKeySequence key,
                           std::function<void(ConsoleModel&)> f) {
        QAction* a = makeAction(name, text, key);
        a->setShortcutContext(Qt::WidgetShortcut);
        run(a, std::move(f));
        return a;
    };
    popupAction("srvConnect", "Connect", Qt::Key_F11, [](ConsoleModel& m) { m.connect(); });
    popupAction("srvDisconnect", "Disconnect", Qt::Key_F12, [](ConsoleModel& m) { m.disconnect(); });
    popupAction("srvRefresh", "Refresh", Qt::Key_F5, [](ConsoleModel& m) { m.refreshServer(); })
        ->setStatusTip("Refresh server informations...");
    popupAction("srvManage", "Manage...", QKeySequence("Ctrl+M"), [](ConsoleModel& m) { m.manage(); });
    popupAction("srvProperties", "Properties", {}, [this](ConsoleModel& m) {
        if (!m.server()) return;
        // The dialog gets a snapshot of the server's data and does not follow later changes while
        // it is open.
        ServerPropertiesDialog d(serverProperties(*m.server()), ui_, this);
        d.exec();
    });
    popupAction("appStart", "Start", QKeySequence("Ctrl+F5"), [](ConsoleModel& m) { m.startApplication(); })
        ->setStatusTip("Start selected application...");
    popupAction("appStop", "Stop", QKeySequence("Shift+F5"), [](ConsoleModel& m) { m.stopApplication(); })
        ->setStatusTip("Stop selected application...");
    popupAction("appRestart", "Restart", QKeySequence("Ctrl+Shift+F5"), [](ConsoleModel& m) { m.restartApplication(); })
        ->setStatusTip("Restart selected application...");
    popupAction("appRefresh", "Refresh", Qt::Key_F5, [](ConsoleModel& m) { m.refreshApplication(); })
        ->setStatusTip("Refresh information from Quellon Server Service...");
    popupAction("appUnregister", "Unregister...", QKeySequence("Ctrl+U"), [](ConsoleModel& m) { m.unregisterApplication(); });
    popupAction("toolRun", "Run", Qt::Key_Return, [](ConsoleModel& m) { m.runTool(); });
    popupAction("toolAdd", "Add tool", Qt::Key_Insert, [](ConsoleModel& m) { m.addTool(); });
    popupAction("toolRemove", "Remove tool", Qt::Key_Delete, [](ConsoleModel& m) { m.removeTool(); });
    popupAction("toolProperties", "Properties", {}, [](ConsoleModel& m) { m.toolProperties(); });
    popupAction("svcConsole", "Console...", Qt::Key_Return,
                [](ConsoleModel& m) { m.showServiceConsole(m.list(ListId::Services).selected); })
        ->setStatusTip("Show console of the specified service...");
    popupAction("svcProperties", "Properties", {}, [](ConsoleModel& m) { m.serviceProperties(m.list(ListId::Services).selected); });
    popupAction("sesLock", "Lock", QKeySequence("Ctrl+L"), [](ConsoleModel& m) { m.lockSession(); });
    popupAction("sesUnlock", "Unlock", QKeySequence("Ctrl+U"), [](ConsoleModel& m) { m.unlockSession(); });
    popupAction("sesRelease", "Release", QKeySequence("Shift+Del"), [](ConsoleModel& m) { m.releaseSession(); });
    popupAction("sesCreate", "Create...", QKeySequence("Ctrl+N"), [](ConsoleModel& m) { m.createSession(); });
    popupAction("sesRefresh", "Refresh", Qt::Key_F5, [](ConsoleModel& m) { m.refreshSessions(); });
    popupAction("sesProperties", "Properties", {}, [](ConsoleModel& m) { m.sessionProperties(); });
    popupAction("statRefresh", "Refresh", Qt::Key_F5, [](ConsoleModel& m) { m.refreshStatistics(); });
    popupAction("appProperties", "Properties", {}, [](ConsoleModel& m) { m.applicationProperties(); });

    // Toolbar.
    toolbar_ = addToolBar("Toolbar");
    toolbar_->setMovable(false);
    nav_ = new QComboBox(toolbar_);
    nav_->setMinimumWidth(180);
    toolbar_->addWidget(nav_);
    // activated comes only from a choice by the user, not from the setCurrentIndex call in sync.
    // The test of syncing_ is a second guard.
    connect(nav_, &QComboBox::activated, this, [this](int index) {
        if (model_ && !syncing_) model_->navigate(index);
    });
    // Toolbar buttons are actions of their own with their own names, not the menu's actions. sync
    // therefore has to enable them separately.
    auto button = [&](const std::string& name, const QString& text, int image, std::function<void(ConsoleModel&)> f) {
        QAction* a = makeAction(name, text);
        a->setIcon(iconFor(image));
        run(a, std::move(f));
        toolbar_->addAction(a);
        return a;
    };
    button("up", "Up One Level", imageOpen, [](ConsoleModel& m) { m.upOneLevel(); });
    button("btnConnect", "Connect", imageServerOn, [](ConsoleModel& m) { m.connect(); });
    button("btnDisconnect", "Disconnect", imageServerOff, [](ConsoleModel& m) { m.disconnect(); });
    button("btnManage", "Managing the Quellon Servers", imageTools, [](ConsoleModel& m) { m.manage(); });
    button("btnStart", "Start the selected application", imageStarted, [](ConsoleModel& m) { m.startApplication(); });
    button("btnStop", "Stop the selected application", imageStopped, [](ConsoleModel& m) { m.stopApplication(); });
    button("btnRestart", "Restart the selected application", imagePending, [](ConsoleModel& m) { m.restartApplication(); });
    // For a server this triggers the popup action, so the dialog is built in one place; an
    // application goes to the model. Other kinds of node open nothing, but treeChange still runs
    // for them.
    button("btnProperties", "Properties", imageOpen, [this](ConsoleModel& m) {
        if (!m.selected()) return;
        if (m.selected()->kind == NodeKind::Server) action("srvProperties")->trigger();
        if (m.selected()->kind == NodeKind::Application) m.applicationProperties();
        m.treeChange();
    });
    statusBar()->showMessage("");
}

// Returns the actions in menu order. For the tool list and the session list it also sets which are
// enabled, since that depends on the selected row; the other popups use the states that sync has
// set.
std::vector<QAction*> MainWindow::popupActions(Popup popup) {
    std::vector<QAction*> items;
    auto add = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) items.push_back(action(n));
    };
    switch (popup) {
    case Popup::Server: add({"srvConnect", "srvDisconnect", "srvRefresh", "srvManage", "srvProperties"}); break;
    case Popup::Application:
        add({"appStart", "appStop", "appRestart", "appRefresh", "appUnregister", "appProperties"});
        break;
    case Popup::Tools: add({"toolAdd"}); break;
    case Popup::ToolList: {
        // Running, removing and showing properties need a row; adding does not, so toolAdd is left
        // alone.
        bool row = model_ && model_->list(ListId::Tool).selected >= 0;
        for (const char* n : {"toolRemove", "toolProperties", "toolRun"}) action(n)->setEnabled(row);
        add({"toolRun", "toolAdd", "toolRemove", "toolProperties"});
        break;
    }
    case Popup::Services: add({"svcConsole", "svcProperties"}); break;
    case Popup::Sessions: add({"sesRefresh", "sesCreate"}); break;
    case Popup::SessionList: {
        SessionMenu sm = model_ ? model_->sessionMenu() : SessionMenu{};
        action("sesLock")->setEnabled(sm.lock);
        action("sesUnlock")->setEnabled(sm.unlock);
        action("sesRelease")->setEnabled(sm.release);
        add({"sesRefresh", "sesLock", "sesUnlock", "sesCreate", "sesRelease", "sesProperties"});
        break;
    }
    case Popup::Statistics: add({"statRefresh"}); break;
    // A kind without entries gives an empty vector, and popupFor then opens no menu.
    default: break;
    }
    return items;
}

void MainWindow::popupFor(Popup popup, const QPoint& at) {
    std::vector<QAction*> items = popupActions(popup);
    if (items.empty()) return;
    // The menu lives only until exec returns. The actions survive it because the window is their
    // parent, not the menu.
    QMenu menu(this);
    for (QAction* a : items) menu.addAction(a);
    menu.exec(at);
}

// Gives null for an item that is not in the map. Each sync deletes all items and fills the map
// anew, so an item pointer must not be kept across a sync.
Node* MainWindow::nodeOf(QTreeWidgetItem* item) const {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : it->second;
}

QWidget* MainWindow::currentDetail() const { return details_->currentWidget(); }

// Shows the model at once. With null, sync returns immediately: the old contents stay visible
// while the handlers fall silent.
void MainWindow::attach(ConsoleModel* model) {
    model_ = model;
    sync();
}

// Joins requests: however many arrive before the event loop runs, one sync follows. The delay also
// means that the rebuild does not run inside the call that asked for it, where the sender of a
// signal might lose the item it is still using.
void MainWindow::requestSync() {
    if (syncQueued_) return;
    syncQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before sync, so a request made during the rebuild queues another one instead
            // of being lost.
            syncQueued_ = false;
            sync();
        },
        Qt::QueuedConnection);
}

// Copies the whole state of the model into the widgets, always from scratch. It only reads the
// model, so it can be called at any time to undo a change that Qt made but the model refused.
void MainWindow::sync() {
    if (!model_) return;
    syncing_ = true;
    ConsoleModel& m = *model_;
    setWindowTitle(q(m.caption()));

    // The tree.
    tree_->clear();
    // Clearing the tree has deleted the items, so the map's keys no longer point to anything and
    // must go with them.
    nodes_.clear();
    QTreeWidgetItem* current = nullptr;
    // A std::function because the lambda calls itself for the children. Each item is entered in
    // nodes_ as it is made, which lets nodeOf lead back from a click to the model's node.
    std::function<void(Node*, QTreeWidgetItem*)> add = [&](Node* n, QTreeWidgetItem* parent) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        item->setText(0, q(n->text));
        // The selected node shows its second image, for instance an opened one, so a change of
        // selection shows up in the icons only after a sync.
        item->setIcon(0, iconFor(n == m.selected() ? n->selectedImage : n->image));
        nodes_[item] = n;
        if (n == m.selected()) current = item;
        for (auto& c : n->children) add(c.get(), item);
        item->setExpanded(n->expanded);
    };
    // An empty model has no root, and the tree then simply stays empty.
    if (m.root()) add(m.root(), nullptr);
    if (current) tree_->setCurrentItem(current);

    // The lists.
    for (size_t i = 0; i < lists_.size(); ++i) {
        const ListView& lv = m.list(static_cast<ListId>(i));
        QTreeWidget* w = lists_[i];
        w->clear();
        w->setColumnCount(static_cast<int>(lv.columns.size()));
        QStringList headers;
        for (auto& c : lv.columns) headers << q(c.caption);
        w->setHeaderLabels(headers);
        // Headings without a positive width keep the width that the widget gives them.
        for (size_t c = 0; c < lv.columns.size(); ++c)
            if (lv.columns[c].width > 0) w->setColumnWidth(static_cast<int>(c), lv.columns[c].width);
        // Only style 3, Details, shows the column headings.
        w->setHeaderHidden(m.viewStyle() != 3);
        // While the model is busy, only the Server list is blocked among the lists; the tree and
        // the toolbar are blocked further down.
        w->setEnabled(!(m.busy() && static_cast<ListId>(i) == ListId::Server));
        for (const Row& r : lv.rows) {
            auto* item = new QTreeWidgetItem(w);
            item->setText(0, q(r.caption));
            item->setIcon(0, iconFor(r.image));
            // The caption takes column 0, so the row's own values are shifted by one: columns[0]
            // goes into column 1 and takes its alignment from the second heading. The size test
            // covers rows with more values than there are headings.
            for (size_t c = 0; c < r.columns.size(); ++c) {
                item->setText(static_cast<int>(c + 1), q(r.columns[c]));
                if (c + 1 < lv.columns.size() && lv.columns[c + 1].right)
                    item->setTextAlignment(static_cast<int>(c + 1), Qt::AlignRight | Qt::AlignVCenter);
            }
        }
        // The range test matters because the rows were just rebuilt, and an index past the end
        // would yield a null item.
        if (lv.selected >= 0 && lv.selected < w->topLevelItemCount()) w->topLevelItem(lv.selected)->setSelected(true);
    }
    if (auto id = m.currentList()) details_->setCurrentWidget(lists_[static_cast<size_t>(*id)]);
    else details_->setCurrentWidget(noData_);

    // Actions.
    const Actions& a = m.actions();
    bool connected = m.server() && m.server()->connected;
    // Menu, popup and toolbar each have their own action for the same command, so all three follow
    // one flag.
    for (const char* n : {"connect", "srvConnect", "btnConnect"}) action(n)->setEnabled(a.connect);
    for (const char* n : {"disconnect", "srvDisconnect", "btnDisconnect"}) action(n)->setEnabled(a.disconnect);
    action("srvRefresh")->setEnabled(a.refreshServer);
    action("appStart")->setEnabled(a.start);
    action("appStop")->setEnabled(a.stop);
    action("appRestart")->setEnabled(a.restart);
    action("appUnregister")->setEnabled(a.unregister);
    // The toolbar buttons have flags of their own, so a button can differ from the popup entry for
    // the same command.
    action("btnStart")->setEnabled(a.startButton);
    action("btnStop")->setEnabled(a.stopButton);
    action("btnRestart")->setEnabled(a.restartButton);
    (void)connected;
    toolbar_->setEnabled(!m.busy());
    tree_->setEnabled(!m.busy());
    // The tree's shortcuts are those of its current popup.
    for (QAction* x : tree_->actions()) tree_->removeAction(x);
    // The old actions were removed just above, so only the keys of the current popup work in the
    // tree. Left in place, the F5 of a server would compete with the F5 of an application. Kinds
    // not named here give the tree no shortcuts.
    switch (a.treePopup) {
    case Popup::Server:
        tree_->addActions({action("srvConnect"), action("srvDisconnect"), action("srvRefresh"), action("srvManage")});
        break;
    case Popup::Application:
        tree_->addActions({action("appStart"), action("appStop"), action("appRestart"), action("appRefresh"),
                           action("appUnregister")});
        break;
    case Popup::Sessions: tree_->addActions({action("sesRefresh"), action("sesCreate")}); break;
    default: break;
    }
    // These calls repeat on every sync without piling up, because Qt moves an action that the
    // widget already has instead of adding it twice.
    listWidget(ListId::Tool)->addActions({action("toolRun"), action("toolAdd"), action("toolRemove")});
    listWidget(ListId::Services)->addActions({action("svcConsole")});
    listWidget(ListId::Sessions)->addActions({action("sesRefresh"), action("sesLock"), action("sesUnlock"),
                                              action("sesCreate"), action("sesRelease")});
    // setChecked raises toggled but not triggered, and the model's handlers listen to triggered.
    // Setting the marks here therefore does not toggle anything in the model.
    action("style" + std::to_string(m.viewStyle()))->setChecked(true);
    // The model expresses visibility as a size: a height or width of 0 means hidden. The same test
    // drives the bar and its check mark, which keeps the two in agreement.
    toolbar_->setVisible(m.toolbarHeight() > 0);
    statusBar()->setVisible(m.statusBarHeight() > 0);
    action("toolbar")->setChecked(m.toolbarHeight() > 0);
    action("statusbar")->setChecked(m.statusBarHeight() > 0);
    action("treepanel")->setChecked(m.treeWidth() > 0);
    tree_->setVisible(m.treeWidth() > 0);

    // The navigation box.
    nav_->clear();
    // Two spaces per level imitate the tree: an item on level 2 is indented by four.
    for (const auto& item : m.navigateBox().items())
        nav_->addItem(iconFor(item.image), QString(item.level * 2, ' ') + q(item.text));
    nav_->setCurrentIndex(m.navigateBox().lastIndex());

    // The start/stop panel.
    const StartStopPanel& p = m.panel();
    // The panel is centred over the details pane at each sync. If the pane is smaller than the
    // panel, the lower bound of 0 keeps the top left corner visible.
    if (p.visible) {
        panelText_->setText(q(p.text));
        panelBar_->setValue(p.position);
        panelStep_->setText(q(p.step));
        panel_->move(std::max(0, (details_->width() - StartStopPanel::width) / 2),
                     std::max(0, (details_->height() - StartStopPanel::height) / 2));
        panel_->show();
        // Needed because the pages are its siblings, and the current page could otherwise cover
        // it.
        panel_->raise();
    } else {
        panel_->hide();
    }
    // Must be reached on every path once the flag is set. A return added in between would leave
    // the window deaf to the operator's selections.
    syncing_ = false;
}

// The model is asked first and may refuse, which keeps the window open. formClose runs only once
// closing is certain.
void MainWindow::closeEvent(QCloseEvent* e) {
    if (model_ && !model_->closeQuery()) {
        e->ignore();
        return;
    }
    if (model_) model_->formClose();
    e->accept();
}

// Stores the window's state: 0 normal, 1 minimized, 2 maximized. In states 1 and 2 the rectangle
// remembered earlier is kept and only the state changes, so the normal size is not overwritten by
// that of a maximized window.
void MainWindow::remember() {
    if (!model_) return;
    int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    QRect g = frameGeometry();
    WindowPosition p = model_->rememberedPosition();
    p.state = state;
    // The order is state, left, top, height, width, with the height before the width.
    if (state == 0) p = {0, g.left(), g.top(), g.height(), g.width()};
    model_->rememberWindowPosition(p);
}

// Reacts after the base class has done its part. A change of state is remembered, and minimizing
// is also broadcast to other windows; gaining or losing activation is passed to the model as a
// window message with 1 or 0.
void MainWindow::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        remember();
        if (isMinimized()) quellon::ui::broadcastMessage(consoleMinimizedBroadcast, 0, 0);
    }
    if (e->type() == QEvent::ActivationChange && model_) {
        update();
        model_->handleMessage({wmActivate, isActiveWindow() ? 1 : 0, 0});
    }
}

// Arrives many times during one drag, and each time the position is stored again. Before attach,
// remember returns at once.
void MainWindow::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    remember();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    remember();
}

// ---- the registration wizard ----

AppWizardDialog::AppWizardDialog(AppWizard& model, QWidget* parent) : QDialog(parent), model_(model) {
    // Fills the fields from the model and works on the caller's model by reference, so the model
    // must outlive the dialog. After closing, the caller finds the entries in the model.
    setWindowTitle("Register a new Quellon application");
    auto* l = new QGridLayout(this);
    auto* welcome = new QLabel(
        "Welcome to the Quellon Central Application Registration wizard. This wizard  allows you to register a new  "
        "Quellon application on the Quellon Server.",
        this);
    welcome->setWordWrap(true);
    l->addWidget(welcome, 0, 0, 1, 3);
    key_ = new QLineEdit(q(model.appKey), this);
    name_ = new QLineEdit(q(model.displayName), this);
    file_ = new QLineEdit(q(model.fileName), this);
    l->addWidget(new QLabel("Application Key", this), 1, 0);
    l->addWidget(key_, 1, 1, 1, 2);
    l->addWidget(new QLabel("Display Name", this), 2, 0);
    l->addWidget(name_, 2, 1, 1, 2);
    l->addWidget(new QLabel("Initialization File", this), 3, 0);
    l->addWidget(file_, 3, 1);
    auto* browse = new QPushButton("...", this);
    // Push buttons in a dialog react to Enter by default. Turning that off here and for the two
    // buttons below supports the rule in eventFilter that Enter never confirms.
    browse->setAutoDefault(false);
    l->addWidget(browse, 3, 2);
    auto* group = new QGroupBox("Startup Type:", this);
    auto* gl = new QHBoxLayout(group);
    automatic_ = new QRadioButton("&Automatic", group);
    manual_ = new QRadioButton("&Manual", group);
    disabled_ = new QRadioButton("&Disabled", group);
    gl->addWidget(automatic_);
    gl->addWidget(manual_);
    gl->addWidget(disabled_);
    (model.startupType == 1 ? automatic_ : model.startupType == 3 ? disabled_ : manual_)->setChecked(true);
    l->addWidget(group, 4, 0, 1, 3);
    auto* reg = new QPushButton("&Register", this);
    auto* cancel = new QPushButton("Cancel", this);
    reg->setAutoDefault(false);
    cancel->setAutoDefault(false);
    l->addWidget(reg, 5, 1);
    l->addWidget(cancel, 5, 2);
    for (QLineEdit* e : {key_, name_, file_}) e->installEventFilter(this);
    connect(browse, &QPushButton::clicked, this, [this] {
        // The typed text goes into the model first, so browsing starts from what is on screen.
        // Only the file name is read back, since the other fields are already equal.
        toModel();
        model_.browseClicked();
        file_->setText(q(model_.fileName));
    });
    connect(reg, &QPushButton::clicked, this, [this] {
        toModel();
        // The dialog closes only when the model accepts the entries; otherwise it stays open with
        // the text intact.
        if (model_.registerClicked()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        model_.cancelClicked();
        reject();
    });
}

void AppWizardDialog::toModel() {
    model_.appKey = key_->text().toStdString();
    model_.displayName = name_->text().toStdString();
    model_.fileName = file_->text().toStdString();
    // The mirror of the choice made in the constructor: 1 automatic, 3 disabled, 2 manual. Any
    // other number in the model is shown as Manual and therefore comes back as 2.
    model_.startupType = automatic_->isChecked() ? 1 : disabled_->isChecked() ? 3 : 2;
}

bool AppWizardDialog::eventFilter(QObject* o, QEvent* e) {
    // Enter moves the focus down the fields; it never confirms.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Qt reports the main key as Return and the one on the number pad as Enter, so both are
        // tested.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (o == key_) name_->setFocus();
            else if (o == name_) file_->setFocus();
            else if (o == file_) automatic_->setFocus();
            // Returning true swallows the key, so neither the field nor the dialog sees it. From
            // the last field the focus goes to the first startup choice.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---- managing servers ----

ServiceDialogView::ServiceDialogView(ServiceDialog& model, QWidget* parent) : QDialog(parent), model_(model) {
    // Shows the model's servers with Start and Stop. The model decides which buttons are enabled
    // and when the dialog should close; the view asks it again after each action.
    setWindowTitle("Managing Quellon Servers");
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel("Quellon Servers:", this));
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({"Server", "Status"});
    list_->setColumnWidth(0, 200);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton("&Start", this);
    stop_ = new QPushButton("S&top", this);
    auto* close = new QPushButton("Close", this);
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    buttons->addWidget(close);
    l->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* i) {
        // No current item is passed on as -1. The buttons are refreshed here directly, because a
        // change of row needs no rebuild of the list.
        model_.select(i ? list_->indexOfTopLevelItem(i) : -1);
        start_->setEnabled(model_.startEnabled());
        stop_->setEnabled(model_.stopEnabled());
    });
    // Shared by both buttons and the double click. The connections copy it, since it is a local of
    // the constructor.
    auto after = [this] {
        sync();
        if (model_.closeRequested()) accept();
    };
    connect(start_, &QPushButton::clicked, this, [this, after] {
        model_.startClicked();
        after();
    });
    connect(stop_, &QPushButton::clicked, this, [this, after] {
        model_.stopClicked();
        after();
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this, after](QTreeWidgetItem* i) {
        model_.doubleClicked(list_->indexOfTopLevelItem(i));
        after();
    });
    sync();
}

void ServiceDialogView::sync() {
    // Without the blocker, clearing the list would raise currentItemChanged with no item, the
    // model would be set to -1, and the selection restored below would already be lost.
    QSignalBlocker block(list_);
    list_->clear();
    for (const auto& r : model_.rows()) {
        auto* item = new QTreeWidgetItem(list_, {q(r.caption), q(r.status)});
        item->setIcon(0, iconFor(r.image));
    }
    if (model_.selected() >= 0) list_->setCurrentItem(list_->topLevelItem(model_.selected()));
    // With the signals blocked, the handler that normally sets the buttons does not run, so they
    // are set here as well.
    start_->setEnabled(model_.startEnabled());
    stop_->setEnabled(model_.stopEnabled());
}

// ---- server properties ----

ServerPropertiesDialog::ServerPropertiesDialog(const ServerProperties& p, quellon::ui::UiServices& ui, QWidget* parent)
    : QDialog(parent) {
    // Copies everything it shows out of p into the widgets, because p may be a temporary that ends
    // with the constructor call, as it is in MainWindow.
    setWindowTitle(q(p.caption));
    resize(480, 420);
    auto* l = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* general = new QWidget(tabs);
    auto* g = new QGridLayout(general);
    auto* name = new QLabel(q(p.serverName), general);
    QFont f = name->font();
    f.setBold(true);
    name->setFont(f);
    g->addWidget(name, 0, 0, 1, 2);
    // Row 0 holds the name, the four pairs take rows 1 to 4, and the counter then stands at 5 for
    // the application list.
    int row = 1;
    for (auto [label, value] : {std::pair{"Release:", p.release}, std::pair{"Version:", p.version},
                                std::pair{"Machine:", p.machine}, std::pair{"Status:", p.status}}) {
        g->addWidget(new QLabel(label, general), row, 0);
        g->addWidget(new QLabel(q(value), general), row++, 1);
    }
    auto* apps = new QTreeWidget(general);
    apps->setRootIsDecorated(false);
    apps->setHeaderLabels({"Application", "Status"});
    for (auto& a : p.applications) (new QTreeWidgetItem(apps, {q(a.name), q(a.status)}))->setIcon(0, iconFor(a.image));
    // Key presses go to the widget with the focus, so the filter is installed on each of the
    // larger controls for Escape to close the dialog from there.
    apps->installEventFilter(this);
    g->addWidget(apps, row, 0, 1, 2);
    tabs->addTab(general, "General");
    auto* events = new QWidget(tabs);
    auto* e = new QVBoxLayout(events);
    e->addWidget(new QLabel("Last Server Log Events:", events));
    auto* memo = new QPlainTextEdit(q(p.events), events);
    memo->setReadOnly(true);
    memo->installEventFilter(this);
    e->addWidget(memo);
    auto* path = new QGroupBox("  Path  ", events);
    auto* pl = new QHBoxLayout(path);
    pl->addWidget(new QLabel(q(p.eventFile), path));
    auto* view = new QPushButton("...", path);
    view->setToolTip("Show event log file...");
    // The file name is captured by value because p may be gone when the button is pressed. ui is
    // captured by reference and must outlive the dialog.
    connect(view, &QPushButton::clicked, this, [&ui, file = p.eventFile] { showEventFile(file, ui); });
    pl->addWidget(view);
    e->addWidget(path);
    tabs->addTab(events, "Events");
    // The page is built only on request, so without the flag there is no empty tab.
    if (p.modulesPage) {
        auto* modules = new QWidget(tabs);
        auto* m = new QVBoxLayout(modules);
        m->addWidget(new QLabel("Required Modules List:", modules));
        auto* lvm = new QTreeWidget(modules);
        lvm->setRootIsDecorated(false);
        lvm->setHeaderLabels({"Module", "Version", "Path", "FullPath"});
        // The hidden column carries the full path for the double click below, so no separate table
        // from rows to files is needed.
        lvm->setColumnHidden(3, true);
        for (auto& x : p.modules)
            (new QTreeWidgetItem(lvm, {q(x.file), q(x.version), q(x.folder), q(x.path)}))->setIcon(0, iconFor(imageOpen));
        lvm->installEventFilter(this);
        // A module's file shows its path, size, date and version; a missing file shows nothing.
        connect(lvm, &QTreeWidget::itemDoubleClicked, this, [this, &ui](QTreeWidgetItem* item) {
            std::error_code ec;
            const std::string path = item->text(3).toStdString();
            // With an error_code the check returns false on a file system error instead of
            // throwing through Qt's signal handling.
            if (std::filesystem::is_regular_file(path, ec)) quellon::ui::showFileProperties(path, ui, this);
        });
        m->addWidget(lvm);
        tabs->addTab(modules, "Modules");
    }
    l->addWidget(tabs);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    l->addLayout(buttons);
    // OK and Cancel differ only in the dialog's result; nothing here can be edited, so nothing is
    // written back.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Handles Escape for the controls that carry this filter; other events pass through untouched.
bool ServerPropertiesDialog::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

// ---- about, splash, info ----

AboutDialog::AboutDialog(const ConsoleModel::AboutTexts& t, QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Quellon Central");
    auto* l = new QGridLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(iconFor(imageRoot).pixmap(48, 48));
    picture->setToolTip("Show the Quellon Central loading screen...");
    // A label has no signal for a double click, so the dialog watches its events; picture_ is kept
    // for the comparison in eventFilter.
    picture->installEventFilter(this);
    picture_ = picture;
    l->addWidget(picture, 0, 0, 3, 1);
    auto* title = new QLabel("Quellon Central", this);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    title->setFont(f);
    l->addWidget(title, 0, 1);
    l->addWidget(new QLabel("Administration console of the Quellon Server", this), 1, 1);
    l->addWidget(new QLabel("Web application platform", this), 2, 1);
    int row = 3;
    // Loops over pointers to the four texts, which avoids copying them. They fill rows 3 to 6 and
    // leave row 7 for the button.
    for (const std::string* s : {&t.version, &t.system, &t.memTotal, &t.memAvail}) {
        auto* e = new QLineEdit(q(*s), this);
        e->setReadOnly(true);
        l->addWidget(e, row++, 0, 1, 2);
    }
    auto* ok = new QPushButton("OK", this);
    l->addWidget(ok, row, 1, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

bool AboutDialog::eventFilter(QObject* o, QEvent* e) {
    if (o == picture_ && e->type() == QEvent::MouseButtonDblClick) {
        // The splash has no parent, so the smart pointer is what removes it when the time is up.
        std::unique_ptr<QWidget> splash(makeSplash());
        splash->show();
        // Holds the splash for five seconds while still handling events in slices of up to 50 ms,
        // so that it gets painted and the program keeps responding. The double click is finished
        // only after that.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
        return true;
    }
    return QDialog::eventFilter(o, e);
}

// Returns a hidden window without a parent: the caller must show it and delete it.
QWidget* makeSplash() {
    auto* w = new QLabel;
    w->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    QPixmap pm(360, 160);
    pm.fill(QColor(40, 90, 160));
    QPainter p(&pm);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(28);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, "Quellon Central");
    // Painting has to end before the pixmap is handed to the label, as a pixmap should not be
    // copied while a painter is active on it.
    p.end();
    w->setPixmap(pm);
    return w;
}

// Builds a small frameless window with an icon and the text. It has no parent and is not shown
// here, so both showing and deleting it fall to the caller.
QWidget* makeInfo(const std::string& text) {
    auto* w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    auto* l = new QHBoxLayout(w);
    auto* picture = new QLabel(w);
    picture->setPixmap(iconFor(imageServices).pixmap(32, 32));
    auto* lbx = new QLabel(q(text), w);
    l->addWidget(picture);
    l->addWidget(lbx);
    return w;
}

}  // namespace console
