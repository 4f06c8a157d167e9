/*
 * Holds the state of the administration console: a node tree, one list per view, and the actions
 * allowed for the selection. Most changes set selected_ and then call treeChange, which derives
 * caption, actions, navigation and detail view from the tree as it stands. List rows keep plain
 * pointers to nodes, so rows must be cleared or refilled whenever nodes are freed. Event
 * processing can re-enter the model in the middle of an operation; busy_, disconnecting_ and
 * closing_ hold back conflicting work. A disconnect message that arrives while an application is
 * starting or stopping is remembered and carried out by endBusy.
 */
#include "admin/console/console_model.h"

#include <atomic>
#include <thread>

#include "admin/console/central.h"
#include "platform/automation/factory.h"

namespace console {
namespace ui = quellon::ui;
using namespace std::chrono_literals;

namespace {

const std::string crlf = "\r\n";

// Clears the flag on every way out, exceptions included. It sets false rather than the earlier
// value, so the methods that take busy_ through it test busy_ first.
struct FlagScope {
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};

}  // namespace

ConsoleModel::ConsoleModel(ui::UiServices& ui, ServiceControl& services, Hooks hooks)
    : ui_(ui), services_(services), hooks_(std::move(hooks)) {
    auto cols = [&](ListId id, std::vector<Column> c) { listRef(id).columns = std::move(c); };
    cols(ListId::Central, {{"Servers", 300}});
    cols(ListId::Server, {{"Folders", 300}});
    cols(ListId::Tool, {{"Name", 140}, {"Description", 300}});
    cols(ListId::Application, {{"Folders", 300}});
    cols(ListId::Services, {{"Service Name", 300}});
    cols(ListId::Sessions, {{"Session ID", 70},
                            {"Client IP Address", 100},
                            {"Hits", 45, true},
                            {"Activity", 60, true},
                            {"Last Hit", 60, true},
                            {"ThreadID", -1, true},
                            {"Client User Agent", 300}});
    cols(ListId::Statistics, {{"Statistic", 220}, {"Value", 120, true}});
    // The finder keeps its own copy of directory_ instead of this, because unregisterConsole is
    // called on the server's threads and must not reach into the model.
    Central::setConsoleFinder([d = directory_](const std::string& uid) { return d->findAndDetach(uid); });
}

// The finder is taken away first, so that no new lookup starts during the teardown. An exception
// leaving a destructor would end the process, hence the catch.
ConsoleModel::~ConsoleModel() {
    Central::setConsoleFinder({});
    try {
        if (server_ && server_->connected) disconnectServer(false);
    } catch (const std::exception&) {
        // The server may be gone already.
    }
}

void ConsoleModel::notify() {
    if (hooks_.changed) hooks_.changed();
}

// Null before the tree is built and after closeQuery has emptied it; callers take null to mean
// that there is nothing to connect or disconnect.
Node* ConsoleModel::serverNode() { return root_ && !root_->children.empty() ? root_->children[0].get() : nullptr; }

// ---- start and end ----

bool ConsoleModel::startConsole() {
    busy_ = closing_ = disconnecting_ = false;
    try {
        buildConsoleTree();
        // While silent_ is set, a server that is not running causes no message, and connect
        // rethrows a loading failure so that it reaches the handler below. Both ways out must
        // reset it, or later connection errors would stay hidden.
        silent_ = true;
        try {
            connect();
        } catch (...) {
            silent_ = false;
            throw;
        }
        silent_ = false;
        loaded_ = loadWindowPosition();
        if (loaded_) position_ = *loaded_;
        return true;
    } catch (const std::exception& e) {
        ui_.messageBox("Unable to run the Quellon Central." + crlf +
                           "Some Quellon components or resources does not found or not registered." + crlf + crlf +
                           "Exception:" + crlf + e.what(),
                       "Quellon Central - Exception", ui::Buttons::Ok, ui::Icon::Warning);
        return false;
    }
}

// The selection is dropped before the nodes it points to are freed, and the lists are emptied
// because their rows point to the same nodes. Resetting current_ makes showDetailView treat the
// next view as a new one.
void ConsoleModel::buildConsoleTree() {
    selected_ = nullptr;
    root_.reset();
    server_.reset();
    for (auto& l : lists_) l.clear();
    current_.reset();
    root_ = std::make_unique<Node>(NodeKind::Root, consoleTitle, imageRoot, imageRoot);
    server_ = std::make_unique<ServerObject>(services_, ui_);
    Node* s = root_->add(std::make_unique<Node>(NodeKind::Server, server_->displayName(), imageServerOff, imageServerOff));
    listRef(ListId::Central).rows.push_back({s->text, imageServerOff, {}, s});
    root_->expanded = true;
    selected_ = s;
    treeChange();
}

// Refuses only while an action is running; after that the answer is true even if the server calls
// fail.
bool ConsoleModel::closeQuery() {
    if (busy_) return false;
    try {
        checkConnection(true);
        // The selection moves to the root because the server node is freed a few steps further on.
        selected_ = root_.get();
        treeChange();
        // From here on handleMessage ignores disconnect messages, and endBusy starts no pending
        // disconnect.
        closing_ = true;
        if (server_ && server_->connected) disconnectServer(false);
        if (root_) root_->children.clear();
        server_.reset();
        clearListViews(0);
    } catch (const std::exception&) {
        // Closing goes on whatever the server does.
    }
    notify();
    return true;
}

void ConsoleModel::formClose() { saveWindowPosition(position_, hooks_.screenWidth, hooks_.screenHeight); }

// ---- the tree ----

bool ConsoleModel::select(Node* node) {
    // A refused selection changes nothing and returns false.
    if (selectionLocked() || !node) return false;
    selected_ = node;
    treeChange();
    return true;
}

// Callers set selected_ and finish adding or freeing nodes first. showDetailView may process
// events when the view changes, so a caller must not assume afterwards that selection or
// connection are as they were.
void ConsoleModel::treeChange() {
    if (!selected_) return;
    caption_ = selected_->text + " - " + consoleTitle;
    updateNodeActions(selected_);
    navigate_.loadFromTree(root_.get(), selected_);
    fillDetailView(selected_);
    showDetailView(selected_);
    notify();
}

void ConsoleModel::upOneLevel() {
    if (!selected_) return;
    if (!selected_->parent) {
        ui_.showMessage("You are at the top level and cannot go up another level.");
        return;
    }
    select(selected_->parent);
}

void ConsoleModel::navigate(int itemIndex) {
    auto abs = navigate_.choose(itemIndex);
    if (!abs) return;
    Node* n = nodeAt(root_.get(), *abs);
    // Choosing the node that is already selected would only rebuild the same views.
    if (n && n != selected_) select(n);
}

bool ConsoleModel::listMenuAllowed(ListId id) const {
    const ListView& l = list(id);
    if (id == ListId::Statistics) return true;
    if (selectionLocked()) return false;
    // Row 0 of the server list is "Tools", so a selected row above 0 is an application; -1 means
    // that no row is selected.
    if (id == ListId::Server) return !l.rows.empty() && l.selected > 0;
    if (id == ListId::Application) return !l.rows.empty();
    return true;
}

// The actions are built in a fresh object and replace the old set at the end, so whatever is not
// enabled here is off. A stopped application can be started or unregistered, a started one stopped
// or restarted, and a disabled one only unregistered.
void ConsoleModel::updateNodeActions(Node* node) {
    Actions a;
    a.treePopup = actions_.treePopup;
    bool connected = server_ && server_->connected;
    a.connect = server_ && !connected;
    a.disconnect = a.refreshServer = connected;
    switch (node->kind) {
    case NodeKind::Root: a.treePopup = Popup::None; break;
    case NodeKind::Server: {
        a.treePopup = Popup::Server;
        int img = connected ? imageServerOn : imageServerOff;
        node->image = node->selectedImage = img;
        if (!listRef(ListId::Central).rows.empty()) listRef(ListId::Central).rows[0].image = img;
        break;
    }
    case NodeKind::Tools: a.treePopup = Popup::Tools; break;
    case NodeKind::Application: {
        a.treePopup = Popup::Application;
        int32_t status = node->app->status();
        if (status == statusStopped) a.start = a.startButton = a.unregister = true;
        if (status == statusStarted) a.stop = a.restart = a.stopButton = a.restartButton = true;
        if (status == statusDisabled) a.unregister = true;
        showStatusImage(node);
        break;
    }
    case NodeKind::Services: a.treePopup = Popup::None; break;
    case NodeKind::Sessions: a.treePopup = Popup::Sessions; break;
    case NodeKind::Statistics: a.treePopup = Popup::Statistics; break;
    }
    actions_ = a;
}

void ConsoleModel::showStatusImage(Node* node) {
    int img = statusImage(node->app->status());
    if (img == imageNone) return;  // an unknown status keeps the image it had
    node->image = node->selectedImage = img;
    // loadServerNode adds a row for each child in the same order, so a node's index is also its
    // row number. Comparing the node pointer guards against a list that has been cleared or
    // refilled since.
    auto& rows = listRef(ListId::Server).rows;
    size_t at = static_cast<size_t>(node->index());
    if (at < rows.size() && rows[at].node == node) rows[at].image = img;
}

// Only the lists from the application downwards are refilled on selection. The central, server and
// tool lists are filled when the tree is built or loaded and stay as they are here.
void ConsoleModel::fillDetailView(Node* node) {
    switch (node->kind) {
    case NodeKind::Application: {
        clearListViews(2);
        ListView& l = listRef(ListId::Application);
        l.clear();
        if (node->app->status() == statusStarted && !node->children.empty()) {
            // All three rows carry the first child, so the row's node does not tell them apart;
            // doubleClick goes by row number. Their order must therefore match the order in which
            // loadApplicationNode adds the nodes.
            Node* first = node->children[0].get();
            l.rows = {{"Services", imageServices, {}, first},
                      {"Sessions", imageSessions, {}, first},
                      {"Statistics", imageStatistics, {}, first}};
        }
        break;
    }
    case NodeKind::Services:
        clearListViews(3);
        fillServices(node);
        break;
    case NodeKind::Sessions:
        clearListViews(3);
        fillSessions(node);
        break;
    case NodeKind::Statistics:
        clearListViews(3);
        fillStatistics(node);
        break;
    default: break;
    }
}

void ConsoleModel::showDetailView(Node* node) {
    // Indexed by the numeric value of NodeKind, so the entries must keep the order of that
    // enumeration.
    static const ListId byKind[] = {ListId::Central,     ListId::Server,   ListId::Tool,      ListId::Application,
                                    ListId::Services,    ListId::Sessions, ListId::Statistics};
    ListId id = byKind[static_cast<int>(node->kind)];
    if (current_ == id) return;
    current_ = id;
    notify();
    // Processing events can re-enter the model, so it comes last, after current_ has been set, and
    // only when the view has really changed.
    ui_.processEvents();
}

// Clears the given level and everything deeper: 0 empties all lists, 1 keeps the central list, 2
// also keeps the server and tool lists, and 3 keeps the application list too. tools_ and sessions_
// are emptied together with the rows made from them.
void ConsoleModel::clearListViews(int level) {
    if (level <= 0) listRef(ListId::Central).clear();
    if (level < 2) {
        listRef(ListId::Server).clear();
        listRef(ListId::Tool).clear();
        tools_.clear();
    }
    if (level < 3) listRef(ListId::Application).clear();
    if (level <= 3) {
        listRef(ListId::Services).clear();
        listRef(ListId::Sessions).clear();
        listRef(ListId::Statistics).clear();
        sessions_.clear();
    }
}

// The rows go first because they point to the nodes about to be freed.
void ConsoleModel::clearNodeChildren(Node* node) {
    clearListViews(1);
    dropNodeChildren(node);
}

void ConsoleModel::dropNodeChildren(Node* node) {
    if (!node) return;
    // Climbs from the selection towards the root. With Sessions selected and the server's children
    // being dropped, the climb reaches the application, whose parent is the server, and the server
    // becomes the selection. A selection on the node itself or outside its subtree stays.
    for (Node* n = selected_; n; n = n->parent)
        if (n->parent == node) {
            selected_ = node;  // the selection never points into freed nodes
            break;
        }
    node->children.clear();
}

// May throw part way and leave some nodes loaded, so callers that carry on call clearNodeChildren.
// Without a connection it adds nothing and only expands and selects.
void ConsoleModel::loadServerNode(Node* s) {
    if (server_->connected) {
        // Tools must be added first, since listMenuAllowed takes row 0 for it and each later row
        // for an application.
        Node* tools = s->add(std::make_unique<Node>(NodeKind::Tools, "Tools", imageTools, imageOpen));
        listRef(ListId::Server).rows.push_back({"Tools", imageTools, {}, tools});
        tools_ = loadTools(s);
        for (const ToolObject& t : tools_)
            listRef(ListId::Tool).rows.push_back({t.name, imageBuiltinTool, {t.description}, s});
        Ref<Object> apps = server_->server->call("getApplicationsList").toObject();
        // A null list counts as no applications.
        int32_t count = apps ? apps->call("count").toI4() : 0;
        for (int32_t i = 0; i < count; ++i) {
            std::string key = apps->call("getKeyByIndex", {Variant(i)}).toText();
            auto app = std::make_unique<ApplicationObject>(server_->server, key);
            int img = statusImage(app->status());
            auto node = std::make_unique<Node>(NodeKind::Application, app->name(), img, img);
            node->app = std::move(app);
            Node* n = s->add(std::move(node));
            listRef(ListId::Server).rows.push_back({n->text, img, {}, n});
            loadApplicationNode(n);
        }
    }
    root_->expanded = true;
    s->expanded = true;
    selected_ = s;
}

void ConsoleModel::reloadServerNode() {
    selected_ = serverNode();
    clearNodeChildren(serverNode());
    try {
        loadServerNode(serverNode());
    } catch (const std::exception& e) {
        // A failure part way through would otherwise leave an incomplete list of applications on
        // display.
        clearNodeChildren(serverNode());
        serverLost(e);
    }
    treeChange();
}

void ConsoleModel::loadApplicationNode(Node* n) {
    // The test for existing children makes repeated calls harmless: the three nodes are never
    // added twice. To reload them, a caller has to drop them first, as refreshApplication does.
    if (!n || n->kind != NodeKind::Application || n->app->status() != statusStarted || !n->children.empty()) return;
    Node* services = n->add(std::make_unique<Node>(NodeKind::Services, "Services", imageServices, imageOpen));
    try {
        // If this throws, the Services node stays without its services object, and the Sessions
        // and Statistics nodes are still added.
        services->services = std::make_unique<ServicesObject>(*directory_, *n->app);
    } catch (const std::exception& e) {
        // A service whose class is unknown here ends the loading of its application's services.
        ui_.showMessage(e.what());
    }
    n->add(std::make_unique<Node>(NodeKind::Sessions, "Sessions", imageSessions, imageOpen));
    n->add(std::make_unique<Node>(NodeKind::Statistics, "Statistics", imageStatistics, imageOpen));
}

// ---- the server ----

void ConsoleModel::connect() {
    if (!serverNode()) return;
    selected_ = serverNode();
    treeChange();
    ui::CursorScope cursor(ui_, ui::Cursor::Hourglass);
    // Tested after treeChange, because the events processed there may already have moved the
    // selection or made the connection.
    if (selected_->kind != NodeKind::Server || server_->connected) return;
    // A server that is not running is reported by leaving connected false, not by an exception;
    // loadServerNode then adds nothing below the server node.
    connectServer();
    try {
        loadServerNode(serverNode());
    } catch (const std::exception& e) {
        if (silent_) throw;  // at the start this is the start-up failure
        clearNodeChildren(serverNode());
        serverLost(e);
    }
    treeChange();
}

// connected becomes true only after registerCentral has returned 0. Each earlier way out leaves it
// false.
void ConsoleModel::connectServer() {
    server_->connected = false;
    server_->progId = ServerObject::readServerProgId();
    if (server_->progId.empty()) {
        // Shown even at the silent start: only a reinstallation mends it.
        ui_.messageBox("Invalid Quellon Server registry entry [CLSID]." + crlf + "Please, reinstall the Quellon system.",
                       "Connection", ui::Buttons::Ok, ui::Icon::Information);
        return;
    }
    auto notRunning = [&] {
        if (!silent_)
            ui_.messageBox("The Quellon Server is not running.", "Connection", ui::Buttons::Ok, ui::Icon::Information);
    };
    if (!server_->isServiceRunning()) return notRunning();
    try {
        std::string clsid = quellon::clsidFromProgId(server_->progId);
        server_->server = hooks_.runningObject("!" + clsid);
        // Kept for as long as the connection lasts, because checkConnection asks this object for
        // its state and disconnectServer hands the same one to unregisterCentral.
        central_ = Variant(hooks_.makeCentral());
        Variant rc = server_->server->call("registerCentral", {central_});
        // Thrown so that a refused registration takes the same path as an unreachable server,
        // where both references are released.
        if (rc.toI4() != 0) throw std::runtime_error("the console was not registered");
        server_->connected = true;
    } catch (const std::exception&) {
        server_->server = nullptr;
        central_ = Variant();
        notRunning();
    }
}

void ConsoleModel::disconnect() {
    Node* s = serverNode();
    if (!s) return;
    selected_ = s;
    {
        // While the flag is set, a disconnect message does not start a second disconnect inside
        // this one. The block ends before treeChange, so the flag and the hourglass are gone when
        // the views are redrawn.
        FlagScope flag(disconnecting_);
        ui::CursorScope cursor(ui_, ui::Cursor::Hourglass);
        try {
            if (server_->connected) disconnectServer(false);
        } catch (const std::exception&) {
            // A server that cannot be told is left all the same.
        }
        clearNodeChildren(s);
    }
    treeChange();
}

void ConsoleModel::disconnectServer(bool serverGone) {
    // The local references keep both objects alive for the last call, while the members are
    // cleared before it. Anything that re-enters the model during the call, or an exception from
    // it, finds the console already disconnected.
    Ref<Object> central = central_.toObject();
    Ref<Object> server = server_->server;
    central_ = Variant();
    server_->server = nullptr;
    server_->connected = false;
    // A console that the server has dropped itself reports IsConnected as false and is not
    // unregistered again. With serverGone set, the server is not called at all.
    if (!serverGone && server && central && central->get("IsConnected").toBool()) {
        try {
            server->call("unregisterCentral", {Variant(central)});
        } catch (const std::exception&) {
            // The server went meanwhile.
        }
    }
}

void ConsoleModel::refreshServer() {
    disconnect();
    ui_.processEvents();
    connect();
}

// More than a query: unless the callback object reports a live connection, the server node is
// selected and whatever is left of the connection is taken down. silent suppresses only the
// messages.
bool ConsoleModel::checkConnection(bool silent) {
    bool result = false;
    try {
        if (Ref<Object> c = central_.toObject()) result = c->get("IsConnected").toBool();
        else if (!silent) ui_.showMessage("The Quellon Server is not running.");
    } catch (const std::exception& e) {
        if (!silent) ui_.showMessage("The connection to the Quellon Server cannot be established." + crlf + e.what());
    }
    if (!result && serverNode()) {
        selected_ = serverNode();
        disconnect();
    }
    return result;
}

void ConsoleModel::checkServerService() {
    if (busy_ || !server_ || !server_->connected) return;
    FlagScope busy(busy_);
    if (server_->isServiceRunning()) return;
    selected_ = serverNode();
    // The service has stopped, so there is no server left to tell.
    disconnectServer(true);
    clearNodeChildren(serverNode());
    updateNodeActions(serverNode());
}

void ConsoleModel::manage() {
    if (hooks_.showManageDialog) hooks_.showManageDialog();
    checkConnection(true);
}

// ---- applications ----

void ConsoleModel::beginBusy() {
    busy_ = true;
    notify();
}

// busy_ is cleared before a waiting disconnect is run, and the pending mark before disconnect is
// called, so it runs once. It frees the application nodes; callers must go on from selected_, not
// from a node pointer taken earlier.
void ConsoleModel::endBusy() {
    busy_ = false;
    notify();
    if (pendingDisconnect_ && !closing_ && serverNode()) {
        pendingDisconnect_ = false;
        selected_ = serverNode();
        disconnect();
    }
}

void ConsoleModel::serverLost(const std::exception& e) {
    ui_.showMessage("The connection to the Quellon Server cannot be established." + crlf + e.what());
}

void ConsoleModel::startApplication() {
    if (busy_) return;
    beginBusy();
    try {
        runApplicationAction(1);
        // Adds the child nodes only if the application has really reached statusStarted; after a
        // failed start the status test inside makes this do nothing.
        loadApplicationNode(selected_);
    } catch (const std::exception& e) {
        serverLost(e);
    }
    endBusy();
    treeChange();
}

void ConsoleModel::stopApplication() {
    if (busy_) return;
    beginBusy();
    try {
        if (selected_ && selected_->kind == NodeKind::Application) dropNodeChildren(selected_);
        runApplicationAction(2);
    } catch (const std::exception& e) {
        serverLost(e);
    }
    endBusy();
    treeChange();
}

// The start is called for only from statusStopped, so no start call is made if the stop did not
// get the application there.
void ConsoleModel::restartApplication() {
    stopApplication();
    ui_.processEvents();
    startApplication();
}

// Action 1 starts and any other value stops. The server call blocks, so it runs on a worker thread
// while this thread keeps handling events and drawing progress. Callers hold busy_ throughout,
// which delays a disconnect that would free the node and app used here.
void ConsoleModel::runApplicationAction(int action) {
    ui::CursorScope cursor(ui_, ui::Cursor::Hourglass);
    Node* node = selected_;
    if (!node || node->kind != NodeKind::Application || !server_->connected) return;
    ApplicationObject& app = *node->app;
    if (!app.checkAlive() || app.status() != (action == 1 ? statusStopped : statusStarted)) return;
    const int32_t pending = action == 1 ? statusStarting : statusStopping;
    // The pending status is set before treeChange, so that the start, stop and restart actions are
    // off while the call runs.
    app.setStatus(pending);
    treeChange();
    // Hides the panel on every way out; progress messages that come in later are then ignored.
    struct Hide {
        StartStopPanel& p;
        ~Hide() { p.visible = false; }
    } hide{panel_};
    showStartStopPanel(pending, app.name());
    ui_.processEvents();

    struct Work {
        std::atomic<bool> done{false};
        int32_t result = 0;
    };
    auto work = std::make_shared<Work>();
    // The worker gets copies of the server reference and the key and shares only Work, so it never
    // touches the model or its nodes.
    std::thread worker([server = server_->server, key = app.key(), action, work] {
        try {
            work->result = server->call(action == 1 ? "startApplication" : "stopApplication", {Variant(key)}).toI4();
        } catch (const std::exception&) {
            work->result = -1;  // a call that raised must still end the wait
        }
        // Set after result, on the atomic: once the waiting loop sees done as true, it also sees
        // the finished result.
        work->done = true;
    });
    while (!work->done) {
        ui_.sleep(100ms);
        ui_.processEvents();
    }
    worker.join();
    if (work->result != 0)
        ui_.showMessage(std::string(action == 1 ? "Unable to start application " : "Unable to stop application ") +
                        app.key() + "." + crlf + "Please, see the server log for details.");
    // Replaces the pending status set above with the one the application now has, whether the call
    // succeeded or not.
    app.refresh();
}

void ConsoleModel::showStartStopPanel(int32_t status, const std::string& name) {
    panel_.left = (hooks_.clientWidth - StartStopPanel::width) / 2;
    panel_.top = (hooks_.clientHeight - StartStopPanel::height) / 2;
    panel_.position = 0;
    panel_.step = "Connecting to application...";
    panel_.text = (status == statusStopping ? "Attempting to stop the " : "Attempting to start the ") + name +
                  " application. Please, wait a minute...";
    panel_.visible = true;
    notify();
}

void ConsoleModel::progress(const ui::WindowMessage& m) {
    if (!panel_.visible) return;
    const int step = static_cast<int>(m.wParam);
    if (m.message == startProgressMessage) {
        // For steps 40, 60 and 90, lParam counts the progress within the step: step 40 with lParam
        // 7 puts the bar at 47. For other steps lParam is ignored, and a step without a text of
        // its own moves the bar but keeps the last text.
        panel_.position = step + ((step == 40 || step == 60 || step == 90) ? static_cast<int>(m.lParam) : 0);
        switch (step) {
        case 0: panel_.step = "Abort starting application..."; break;
        case 20: panel_.step = "Initializing kernel threads..."; break;
        case 30: panel_.step = "Initializing messages..."; break;
        case 40: panel_.step = "Loading QAp services..."; break;
        case 50: panel_.step = "Reading sessions info..."; break;
        case 60: panel_.step = "Preparing sessions..."; break;
        case 90: panel_.step = "Initializing sessions..."; break;
        case 100: panel_.step = "Starting application..."; break;
        default: break;
        }
    } else {
        panel_.position = step;
        switch (step) {
        case 0: panel_.step = "Abort stopping application..."; break;
        case 20: panel_.step = "Stopping threads..."; break;
        case 40: panel_.step = "Releasing sessions..."; break;
        case 60: panel_.step = "Releasing kernel threads..."; break;
        case 80: panel_.step = "Releasing QAp services..."; break;
        case 100: panel_.step = "Releasing application..."; break;
        default: break;
        }
    }
    notify();
}

void ConsoleModel::unregisterApplication() {
    Node* node = selected_;
    if (busy_ || !node || node->kind != NodeKind::Application) return;
    // Copied before the question is shown, so that nothing after it depends on the node still
    // being there.
    const std::string name = node->app->name(), key = node->app->key();
    if (ui_.messageBox("Are you sure you wish to unregister application " + crlf + crlf + name + crlf + crlf +
                           "from the Quellon Server?",
                       "Unregister Application", ui::Buttons::YesNo, ui::Icon::Question) != ui::Answer::Yes)
        return;
    int32_t code = 0;
    try {
        code = server_->server->call("unregisterApplication", {Variant(key)}).toI4();
    } catch (const std::exception& e) {
        return serverLost(e);
    }
    if (code != 0) {
        ui_.showMessage("Unable to unregister application " + name + "." + crlf + "Quellon Server has returned code " +
                        std::to_string(code) + ".");
        return;
    }
    // Rebuilds all the application nodes and leaves the server node selected. After a refusal or a
    // failed call the tree is left untouched.
    reloadServerNode();
}

void ConsoleModel::registerApplication(const std::string& key, const std::string& displayName,
                                       const std::string& initFile, int32_t startupType) {
    if (!server_ || !server_->connected) return;
    int32_t code = 0;
    try {
        code = server_->server
                   ->call("registerApplication", {Variant(key), Variant(displayName), Variant(initFile), Variant(startupType)})
                   .toI4();
    } catch (const std::exception& e) {
        return serverLost(e);
    }
    if (code != 0) {
        ui_.showMessage("Unable to register new application " + displayName + "." + crlf +
                        "Please, see the server log for details.");
        return;
    }
    reloadServerNode();
}

void ConsoleModel::runRegisterWizard() {
    if (!hooks_.showRegisterWizard) return;
    hooks_.showRegisterWizard();
}

void ConsoleModel::refreshApplication() {
    Node* node = selected_;
    if (busy_ || !node || node->kind != NodeKind::Application) return;
    // Remembered because the children are replaced by new nodes, which start out collapsed.
    bool expanded = node->expanded;
    dropNodeChildren(node);
    try {
        node->app->refresh();
    } catch (const std::exception& e) {
        // Loading still goes on after a failed refresh and then depends on the status the
        // application object holds.
        serverLost(e);
    }
    loadApplicationNode(node);
    treeChange();
    if (expanded) {
        node->expanded = true;
        for (auto& c : node->children) c->expanded = true;
    }
    notify();
}

// Removes the child nodes of each application that no longer answers or is not started. If the
// selection was below one of them, dropNodeChildren moves it up to the application. The flag is
// released before treeChange, which redraws even if nothing was removed.
void ConsoleModel::checkApplications() {
    if (busy_) return;
    {
        FlagScope busy(busy_);
        if (Node* s = serverNode())
            for (auto& c : s->children)
                if (c->kind == NodeKind::Application && (!c->app->checkAlive() || c->app->status() != statusStarted)) {
                    dropNodeChildren(c.get());
                    showStatusImage(c.get());
                }
    }
    treeChange();
}

void ConsoleModel::selectRow(ListId id, int row) {
    ListView& l = listRef(id);
    if (id != ListId::Statistics && selectionLocked()) return;
    // A row outside the list becomes -1, meaning no selection.
    l.selected = (row >= 0 && row < static_cast<int>(l.rows.size())) ? row : -1;
    notify();
}

void ConsoleModel::doubleClick(ListId id, int row) {
    ListView& l = listRef(id);
    if (selectionLocked() || row < 0 || row >= static_cast<int>(l.rows.size())) return;
    Node* target = l.rows[static_cast<size_t>(row)].node;
    switch (id) {
    case ListId::Central:
    case ListId::Server: {
        ui_.setCursor(ui::Cursor::AppStart);
        ui_.sleep(100ms);
        ui_.setCursor(ui::Cursor::Normal);
        if (id == ListId::Server) serverNode()->expanded = true;
        select(target);
        if (id == ListId::Central && !target->children.empty()) target->expanded = true;
        notify();
        break;
    }
    case ListId::Application: {
        if (!selected_ || selected_->kind != NodeKind::Application) return;
        Node* app = selected_;
        app->expanded = true;
        // The row number picks the child: row 1 opens Sessions, the second node added. If the
        // children have gone meanwhile, nothing is selected.
        if (row < static_cast<int>(app->children.size())) select(app->children[static_cast<size_t>(row)].get());
        break;
    }
    case ListId::Tool:
        l.selected = row;
        runTool();
        break;
    case ListId::Services: showServiceConsole(row); break;
    case ListId::Sessions:
        l.selected = row;
        // The row's image tells the session's state: an active session gets locked, a locked one
        // unlocked, and a row with another image is left alone.
        if (l.rows[static_cast<size_t>(row)].image == imageSessionActive) lockSession();
        else if (l.rows[static_cast<size_t>(row)].image == imageSessionLocked) unlockSession();
        break;
    default: break;
    }
}

// ---- window messages ----

void ConsoleModel::handleMessage(const ui::WindowMessage& m) {
    switch (m.message) {
    case quellonCentralMessage:
        if (hooks_.bringToFront) hooks_.bringToFront();
        break;
    case serverDisconnectMessage:
    // The end of the Windows session is treated like a drop by the server: the console disconnects
    // at once, or after the running action.
    case wmQueryEndSession:
        if (closing_ || !serverNode()) break;
        if (busy_ || disconnecting_) {
            // The action in progress holds nodes that the disconnect frees: it
            // runs once the action has ended.
            pendingDisconnect_ = true;
            break;
        }
        selected_ = serverNode();
        disconnect();
        break;
    case wmActivate:
        // The service is checked first: if it has stopped, the application nodes are freed and
        // checkApplications has none left to ask.
        checkServerService();
        checkApplications();
        break;
    case startProgressMessage:
    case stopProgressMessage: progress(m); break;
    default: break;
    }
}

// ---- view options ----

void ConsoleModel::setViewStyle(int style) {
    // Styles outside 0 to 3 are ignored, and the current one stays.
    if (style < 0 || style > 3) return;
    viewStyle_ = style;
    notify();
}

// A height of 0 means hidden. Hiding saves the height for the next showing, so 40 becomes 0 and
// then 40 again; 28 is used when none was saved.
void ConsoleModel::toggleToolbar() {
    if (toolbarHeight_ > 0) {
        savedToolbar_ = toolbarHeight_;
        toolbarHeight_ = 0;
    } else {
        toolbarHeight_ = savedToolbar_ > 0 ? savedToolbar_ : 28;
    }
    notify();
}

void ConsoleModel::toggleStatusBar() {
    if (statusBarHeight_ > 0) {
        savedStatusBar_ = statusBarHeight_;
        statusBarHeight_ = 0;
    } else {
        statusBarHeight_ = savedStatusBar_ > 0 ? savedStatusBar_ : 18;
    }
    notify();
}

// The splitter is hidden and shown with the tree, but the tree's width alone decides which way to
// toggle. Without saved widths they come back as 250 and 4.
void ConsoleModel::toggleTreePanel() {
    if (treeWidth_ > 0) {
        savedTree_ = treeWidth_;
        savedSplitter_ = splitterWidth_;
        treeWidth_ = splitterWidth_ = 0;
    } else {
        treeWidth_ = savedTree_ > 0 ? savedTree_ : 250;
        splitterWidth_ = savedSplitter_ > 0 ? savedSplitter_ : 4;
    }
    notify();
}

}  // namespace console
