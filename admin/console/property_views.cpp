/*
 * Builds the console's property dialogs as thin Qt views over model objects. Constructors lay out
 * the widgets and fill them from the model; in the application dialog, buttons call the model and
 * sync then copies its values back into the widgets. The add-tool wizard also works the other way,
 * with toModel storing the typed values before the model acts on them. The session, service and
 * tool dialogs show text taken once at construction. Models held by reference must outlive their
 * dialogs, which callers ensure by running the dialogs modally.
 */
#include "admin/console/property_views.h"

#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "admin/console/views.h"

namespace console {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A flat table: without root decoration the rows get no space for expand arrows.
QTreeWidget* listOf(const QStringList& columns, QWidget* parent) {
    auto* l = new QTreeWidget(parent);
    l->setHeaderLabels(columns);
    l->setRootIsDecorated(false);
    return l;
}

// The dialog's own images: sessions 0 free, 1 active, 2 locked; 3 a log file.
QIcon dialogIcon(int image) {
    // Relies on the three session images having consecutive numbers from imageSessionFree, so
    // image 2 becomes imageSessionFree + 2.
    if (image >= 0 && image <= 2) return iconFor(imageSessionFree + image);
    if (image == 3) return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return {};
}

// Replaces the whole content, so it serves for the first fill and for each refresh. List row i
// stays rows[i], which the log page relies on when it passes row numbers to the model.
void fill(QTreeWidget* l, const std::vector<Row>& rows) {
    l->clear();
    for (const Row& r : rows) {
        // The caption takes column 0, so r.columns[0] lands under the second header.
        QStringList cells{q(r.caption)};
        for (const auto& c : r.columns) cells << q(c);
        auto* item = new QTreeWidgetItem(l, cells);
        // A negative image means a row without a picture.
        if (r.image >= 0) item->setIcon(0, dialogIcon(r.image));
    }
}

// A read-only line edit, unlike a label, lets the user scroll through and select a long value.
QLineEdit* readOnly(const std::string& text, QWidget* parent) {
    auto* e = new QLineEdit(q(text), parent);
    e->setReadOnly(true);
    return e;
}

// Returns the button so that callers can connect it in the same expression.
QPushButton* button(const QString& text, QWidget* parent, QBoxLayout* into) {
    auto* b = new QPushButton(text, parent);
    into->addWidget(b);
    return b;
}

}  // namespace

// Keeps a reference to the model, since the buttons change it while the dialog is open. Every
// widget sync touches has to be created before the call at the end.
AppPropertiesDialog::AppPropertiesDialog(AppProperties& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(q(model.caption));
    resize(460, 420);
    auto* top = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    top->addWidget(pages_);

    auto* general = new QWidget;
    auto* gf = new QFormLayout(general);
    gf->addRow("Status:", new QLabel(q(model.status)));
    name_ = readOnly(model.name, general);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(name_);
    // The name can be edited only while the application is not started; otherwise the button is
    // not even created.
    if (!model.started) {
        auto* ch = button("...", general, nameRow);
        ch->setToolTip("Edit application name...");
        connect(ch, &QPushButton::clicked, this, [this] {
            model_.changeName();
            name_->setText(q(model_.name));
        });
    }
    gf->addRow("Name:", nameRow);
    gf->addRow("Key:", readOnly(model.key, general));
    gf->addRow("Start Time:", startTime_ = new QLabel);
    gf->addRow("Total Hits:", hits_ = new QLabel);
    startup_ = new QComboBox(general);
    // The order is part of the data: the combo's index is stored as startupType, with 0 Automatic,
    // 1 Manual and 2 Disabled.
    startup_->addItems({"Automatic", "Manual", "Disabled"});
    gf->addRow("Startup Type:", startup_);
    gf->addRow("Memory Usage:", memoryUsage_ = new QLabel);
    gf->addRow("References:", references_ = new QLabel);
    pages_->addTab(general, "General");

    // Only the Sessions and Memory Info tabs depend on the model's page list; General, Init File
    // and Log Directory are added in every case.
    auto has = [&](const char* page) { return std::find(model.pages.begin(), model.pages.end(), page) != model.pages.end(); };
    auto* sessionsPage = new QWidget;
    auto* sl = new QVBoxLayout(sessionsPage);
    auto* counts = new QFormLayout;
    counts->addRow("All Sessions:", all_ = new QLabel);
    counts->addRow("Running Sessions:", running_ = new QLabel);
    sl->addLayout(counts);
    sessions_ = listOf({"Client IP Address", "Hits", "Activity", "Last Hit"}, sessionsPage);
    sl->addWidget(sessions_);
    auto* sb = new QHBoxLayout;
    sl->addLayout(sb);
    // The model reloads its rows first; sync then copies them to the widgets, as the list does not
    // watch the model.
    connect(button("Refresh", sessionsPage, sb), &QPushButton::clicked, this, [this] {
        model_.loadSessionsPage();
        sync();
    });
    if (has("Sessions")) pages_->addTab(sessionsPage, "Sessions");
    else sessionsPage->deleteLater();

    auto* initPage = new QWidget;
    auto* il = new QVBoxLayout(initPage);
    il->addWidget(new QLabel("Content Of Initialization File:"));
    init_ = new QPlainTextEdit(initPage);
    init_->setReadOnly(true);
    il->addWidget(init_);
    auto* ip = new QHBoxLayout;
    ip->addWidget(initPath_ = readOnly("", initPage));
    auto* view = button("View", initPage, ip);
    view->setToolTip("Show initialization file...");
    connect(view, &QPushButton::clicked, this, [this] { model_.viewInitFile(); });
    // As with the name, the path can be changed only while the application is not started. The
    // full sync afterwards is needed because both the path and the content shown may differ.
    if (!model.started) {
        auto* ch = button("...", initPage, ip);
        ch->setToolTip("Edit path of initialization file...");
        connect(ch, &QPushButton::clicked, this, [this] {
            model_.changeInitFile();
            sync();
        });
    }
    il->addLayout(ip);
    pages_->addTab(initPage, "Init File");

    auto* logPage = new QWidget;
    auto* ll = new QVBoxLayout(logPage);
    ll->addWidget(new QLabel("Content Of Application Log Directory:"));
    logs_ = listOf({"Log File", "Size", "Date"}, logPage);
    logs_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    logs_->setToolTip("Double click to view selected log file...");
    // The item's row number is the index of the log in the model's rows, since fill keeps their
    // order.
    connect(logs_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { model_.viewLog(logs_->indexOfTopLevelItem(item)); });
    ll->addWidget(logs_);
    auto* lb = new QHBoxLayout;
    // Without a current item the row number is -1, and viewLog receives it as it is.
    connect(button("View...", logPage, lb), &QPushButton::clicked, this,
            [this] { model_.viewLog(logs_->indexOfTopLevelItem(logs_->currentItem())); });
    connect(button("Delete", logPage, lb), &QPushButton::clicked, this, [this] {
        // All row numbers are collected before the model deletes anything, so they refer to the
        // list as it is shown. The vector is empty when nothing is selected, and follows the order
        // of the selection, which need not be ascending.
        std::vector<int> rows;
        for (auto* item : logs_->selectedItems()) rows.push_back(logs_->indexOfTopLevelItem(item));
        model_.deleteLogs(rows);
        sync();
    });
    ll->addLayout(lb);
    ll->addWidget(logPath_ = readOnly("", logPage));
    pages_->addTab(logPage, "Log Directory");

    auto* memPage = new QWidget;
    auto* ml = new QVBoxLayout(memPage);
    memory_ = listOf({"Parameter", "Value"}, memPage);
    ml->addWidget(memory_);
    auto* mb = new QHBoxLayout;
    connect(button("Refresh", memPage, mb), &QPushButton::clicked, this, [this] {
        model_.loadMemoryInfo();
        sync();
    });
    // Does not call sync, so the table keeps its figures until it is next refreshed.
    connect(button("Optimize", memPage, mb), &QPushButton::clicked, this, [this] { model_.optimize(); });
    ml->addLayout(mb);
    if (has("Memory Info")) pages_->addTab(memPage, "Memory Info");
    else memPage->deleteLater();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The startup choice lives only in the combo until now, so it is stored before ok() runs.
        // When ok() returns false the dialog stays open for another try.
        model_.startupType = startup_->currentIndex();
        if (model_.ok()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        // Records the cancel in the model before closing, for code that looks at result and not at
        // the dialog's return code.
        model_.result = 0;
        reject();
    });
    top->addWidget(buttons);
    sync();
}

// Copies in one direction, from the model to the widgets, and must follow each model call whose
// effect should be seen.
void AppPropertiesDialog::sync() {
    name_->setText(q(model_.name));
    startup_->setCurrentIndex(model_.startupType);
    startTime_->setText(q(model_.startTime));
    hits_->setText(q(model_.totalHits));
    memoryUsage_->setText(q(model_.usedMemory));
    references_->setText(q(model_.references));
    all_->setText(q(model_.allSessions));
    running_->setText(q(model_.runningSessions));
    fill(sessions_, model_.sessionRows);
    QStringList lines;
    for (const auto& l : model_.initLines) lines << q(l);
    init_->setPlainText(lines.join('\n'));
    initPath_->setText(q(model_.initPath));
    fill(logs_, model_.logRows);
    // The log list can be used only while the model says its rows are a report of log files;
    // otherwise it is greyed out and takes no clicks.
    logs_->setEnabled(model_.logReportView);
    logPath_->setText(q(model_.logPathField));
    fill(memory_, model_.memoryRows);
}

// The session's values arrive as numbered columns, and each page is a table of labels and column
// numbers. The columns must reach index 12 for the General page and 18 when the client page is
// shown.
SessionPropertiesDialog::SessionPropertiesDialog(const SessionProperties& p, quellon::ui::UiServices& ui, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(q(p.caption));
    auto* top = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    top->addWidget(pages_);
    const auto& c = p.session.columns;
    // Adds one tab with a form row for each label and column pair. It returns the form so that
    // General can get its status rows afterwards.
    auto page = [&](const QString& title, std::initializer_list<std::pair<const char*, size_t>> rows) {
        auto* w = new QWidget;
        auto* f = new QFormLayout(w);
        for (auto [label, col] : rows) {
            // Column 6, the agent, can be long, so it gets a text box that wraps instead of a
            // single line.
            if (col == 6) {
                auto* memo = new QPlainTextEdit(q(c[col]), w);
                memo->setReadOnly(true);
                f->addRow(label, memo);
            } else {
                f->addRow(label, readOnly(c[col], w));
            }
        }
        pages_->addTab(w, title);
        return f;
    };
    QFormLayout* general = page("General", {{"ID:", 0}, {"Activity:", 7}, {"Last Hit:", 3}, {"Total Hits:", 2},
                                            {"Thread ID:", 12}, {"Mem Usage:", 8}, {"Mem Image:", 9},
                                            {"Mem Mapped:", 10}, {"Mem Private:", 11}});
    // A label shows either text or a picture, and setPixmap replaces the text, so the state's text
    // goes into a second label.
    auto* state = new QLabel(q(p.state));
    state->setPixmap(iconFor(p.stateImage).pixmap(32, 32));
    // Both rows are inserted at position 0, the later one above the earlier: the picture ends up
    // first, then Status, then ID.
    general->insertRow(0, "Status:", new QLabel(q(p.state)));
    general->insertRow(0, state);
    if (p.clientPage)
        page("Connected Client", {{"IP Address:", 4}, {"Host:", 5}, {"Agent:", 6}, {"Referer:", 17}, {"URL:", 18},
                                  {"Authorization:", 13}, {"Cache Control:", 14}, {"Connection:", 15}, {"Mail Address:", 16}});
    auto* arch = new QWidget;
    auto* al = new QVBoxLayout(arch);
    auto* text = new QLabel("Press button Architecture to view Session Architecture Components Tree. This operation may "
                            "take several seconds...");
    text->setWordWrap(true);
    al->addWidget(text);
    auto* viewButton = new QPushButton("&View...", arch);
    al->addWidget(viewButton);
    al->addStretch();
    // The application and the session id are copied because the click comes after the constructor
    // has returned, when p need not exist any more. ui is held by reference and must outlive the
    // dialog.
    connect(viewButton, &QPushButton::clicked, this, [this, viewButton, &ui, app = p.application, sid = c[0]] {
        // The button is disabled before processEvents, which could otherwise deliver a second
        // click and start a nested load.
        viewButton->setEnabled(false);
        ComponentsTree tree;
        {
            // The inner block ends the cursor scope once loading is done, before the tree dialog
            // opens.
            quellon::ui::CursorScope cursor(ui, quellon::ui::Cursor::Hourglass);
            ui.processEvents();
            tree = loadComponentsTree(app, sid);
        }
        // The dialog keeps a reference to the local tree, which works because exec returns before
        // the tree goes out of scope.
        ComponentsTreeDialog d(tree, ui, this);
        d.exec();
        viewButton->setEnabled(true);
    });
    pages_->addTab(arch, "Architecture");
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    top->addWidget(ok);
}

namespace {
// Mirrors the children of n below an existing item, depth first. The node n itself is not added,
// so the constructor creates the root item on its own.
void addNodes(QTreeWidgetItem* into, const ComponentNode& n) {
    for (const auto& c : n.children) {
        auto* item = new QTreeWidgetItem(into, {q(c->text)});
        item->setIcon(0, iconFor(c->image));
        // The node's address ties the item to the model, and ComponentsTreeDialog::find compares
        // it. The nodes must therefore stay where they are while the dialog is open.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(c.get())));
        addNodes(item, *c);
    }
}
}  // namespace

// The tree must have a root, which is dereferenced without a test, and must outlive the dialog.
ComponentsTreeDialog::ComponentsTreeDialog(ComponentsTree& tree, quellon::ui::UiServices& ui, QWidget* parent)
    : QDialog(parent), model_(tree), ui_(ui) {
    setWindowTitle("Session Architecture - Components Tree");
    resize(420, 480);
    auto* top = new QVBoxLayout(this);
    auto* info = new QHBoxLayout;
    info->addWidget(new QLabel("Component Count:"));
    info->addWidget(new QLabel(QString::number(tree.count)));
    info->addWidget(new QLabel("Max Component Depth Level:"));
    info->addWidget(new QLabel(QString::number(tree.maxLevel)));
    top->addLayout(info);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(tree_, {q(tree.root->text)});
    // The root gets its node's address like the other items, so a search that hits the root can be
    // shown too.
    root->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(tree.root.get())));
    addNodes(root, *tree.root);
    root->setExpanded(true);
    top->addWidget(tree_);
    auto* buttons = new QHBoxLayout;
    connect(button("Expand All", this, buttons), &QPushButton::clicked, tree_, &QTreeWidget::expandAll);
    connect(button("Collapse All", this, buttons), &QPushButton::clicked, tree_, &QTreeWidget::collapseAll);
    connect(button("Find", this, buttons), &QPushButton::clicked, this, [this] {
        auto text = ui_.inputBox("Find component", "Please, type the component name", "");
        // No value, as well as an empty text, ends the search without a message.
        if (text && !text->empty()) find(*text);
    });
    connect(button("Close", this, buttons), &QPushButton::clicked, this, &QDialog::accept);
    top->addLayout(buttons);
}

// The model decides which component matches; the view then looks for the item carrying the same
// node address. Comparing addresses and not texts picks the right item even when several
// components have the same name.
void ComponentsTreeDialog::find(const std::string& text) {
    ComponentNode* hit = model_.find(text);
    if (!hit) {
        ui_.showMessage(componentNotFoundText(text));
        return;
    }
    // The iterator also visits items under collapsed parents, and scrollToItem expands those
    // parents so the hit can be seen.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).value<void*>() == hit) {
            tree_->setFocus();
            tree_->scrollToItem(*it);
            tree_->setCurrentItem(*it);
            return;
        }
}

PropertiesDialog::PropertiesDialog(const QString& caption, const std::vector<std::pair<QString, QString>>& rows,
                                   QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    auto* top = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    for (const auto& [label, value] : rows) {
        auto* e = new QLineEdit(value, this);
        e->setReadOnly(true);
        f->addRow(label, e);
    }
    top->addLayout(f);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    top->addWidget(ok);
}

// The caller gets a new dialog to delete; the parent deletes it only if it is still there when the
// parent goes.
PropertiesDialog* servicePropertiesDialog(const ServiceProperties& p, QWidget* parent) {
    return new PropertiesDialog(q(p.caption),
                                {{"Name:", q(p.name)}, {"Key:", q(p.key)}, {"ProgID:", q(p.progId)}, {"CLSID:", q(p.clsid)},
                                 {"Status:", q(p.status)}},
                                parent);
}

PropertiesDialog* toolPropertiesDialog(const ToolProperties& p, QWidget* parent) {
    return new PropertiesDialog(q(p.caption),
                                {{"Name:", q(p.name)}, {"Description:", q(p.description)}, {"Status:", q(p.status)},
                                 {"Executable:", q(p.executable)}, {"Run type:", q(p.runType)}},
                                parent);
}

ToolWizardDialog::ToolWizardDialog(ToolWizard& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(ToolWizard::caption);
    auto* l = new QGridLayout(this);
    auto* welcome = new QLabel(ToolWizard::welcome, this);
    welcome->setWordWrap(true);
    l->addWidget(welcome, 0, 0, 1, 3);
    name_ = new QLineEdit(q(model.displayName), this);
    description_ = new QLineEdit(q(model.description), this);
    executable_ = new QLineEdit(q(model.executable), this);
    runType_ = new QComboBox(this);
    // Items are added in the order of runTypes, so the combo's index can be stored as the model's
    // runType and set from it.
    for (const char* t : ToolWizard::runTypes) runType_->addItem(t);
    runType_->setCurrentIndex(model.runType);
    l->addWidget(new QLabel("Display Name", this), 1, 0);
    l->addWidget(name_, 1, 1, 1, 2);
    l->addWidget(new QLabel("Description", this), 2, 0);
    l->addWidget(description_, 2, 1, 1, 2);
    l->addWidget(new QLabel("Executable File (with parameters):", this), 3, 0, 1, 3);
    l->addWidget(executable_, 4, 0, 1, 2);
    browse_ = new QPushButton("&Browse", this);
    l->addWidget(browse_, 4, 2);
    l->addWidget(new QLabel("Run Type", this), 5, 0);
    l->addWidget(runType_, 5, 1, 1, 2);
    add_ = new QPushButton("&Add", this);
    auto* cancel = new QPushButton("Cancel", this);
    // No button is a default one: Enter never confirms the page.
    for (QPushButton* b : {browse_, add_, cancel}) {
        // Push buttons inside a QDialog are auto-default unless told otherwise, so clearing the
        // default flag alone would still let Enter press one.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    l->addWidget(add_, 6, 1);
    l->addWidget(cancel, 6, 2);
    // Only the three line edits are filtered; key presses in the run type combo take their normal
    // way.
    for (QLineEdit* e : {name_, description_, executable_}) e->installEventFilter(this);
    connect(browse_, &QPushButton::clicked, this, [this] {
        // The typed values go to the model first, so browsing starts from what the user sees. Only
        // the executable is copied back, as the other fields already match.
        toModel();
        model_.browseClicked();
        executable_->setText(q(model_.executable));
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        toModel();
        // The dialog closes only if the model takes the entries; otherwise it stays open with the
        // text intact.
        if (model_.addClicked()) accept();
    });
    // Leads to the override below, so the model hears of the cancel.
    connect(cancel, &QPushButton::clicked, this, &ToolWizardDialog::reject);
}

// The counterpart of the constructor's initial fill. It must run before a model call that depends
// on the fields, because typing alone does not change the model.
void ToolWizardDialog::toModel() {
    model_.displayName = name_->text().toStdString();
    model_.description = description_->text().toStdString();
    model_.executable = executable_->text().toStdString();
    model_.runType = runType_->currentIndex();
}

// Qt calls this for Esc and for closing the window as well, so telling the model here covers those
// ways out along with the Cancel button.
void ToolWizardDialog::reject() {
    model_.cancelClicked();
    QDialog::reject();
}

bool ToolWizardDialog::eventFilter(QObject* o, QEvent* e) {
    // Enter moves the focus down the fields; it never confirms.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // The order matches the field numbers of ToolWizard::nextField, so its result must lie
            // between 0 and 3. The loop stops before the combo, which can be a target but is not
            // itself filtered.
            QWidget* fields[] = {name_, description_, executable_, runType_};
            for (int i = 0; i < 3; ++i)
                if (o == fields[i]) fields[ToolWizard::nextField(i)]->setFocus();
            // Reporting the key as handled keeps it from both the line edit and the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

}  // namespace console
