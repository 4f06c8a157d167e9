// The console's actions on a started application's services, sessions and
// statistics, and on the Tools node.
#include "admin/console/console_model.h"
#include "platform/automation/factory.h"

namespace console {
namespace ui = quellon::ui;
using namespace std::chrono_literals;

namespace {
const std::string crlf = "\r\n";
}

// Gives callers an application node whose app is set, so they may use app->app without a check.
// With the application node itself selected the result is null, as only its three kinds of child
// node count.
Node* ConsoleModel::selectedApplication() {
    Node* n = selected_;
    if (!n || (n->kind != NodeKind::Services && n->kind != NodeKind::Sessions && n->kind != NodeKind::Statistics))
        return nullptr;
    return n->parent && n->parent->app ? n->parent : nullptr;
}

// ---- services ----

void ConsoleModel::fillServices(Node* node) {
    // A Services node without its services object leaves the list empty.
    if (!node->services) return;
    // Rows follow the order of the services list, which lets service() use a row number as an
    // index into it.
    for (auto& [key, s] : node->services->list)
        listRef(ListId::Services).rows.push_back({s->description, imageService, {s->key, s->progId, s->clsid}, node});
}

// Looks the row up in the selected node's own list. A negative row, a row past the end or another
// kind of node gives null; the object stays owned by the list.
ServiceObject* ConsoleModel::service(int row) {
    if (!selected_ || selected_->kind != NodeKind::Services || !selected_->services) return nullptr;
    auto& list = selected_->services->list;
    if (row < 0 || row >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<size_t>(row)].second.get();
}

// Attaches to the service's console, introduces service, application and console to each other,
// and only then has the console show itself. False means the row has no service, no console came
// back or a call raised; errors raised in the try block end in a message here.
bool ConsoleModel::showServiceConsole(int row) {
    ServiceObject* s = service(row);
    if (!s) return false;
    const std::string notAvailable = "Console of " + s->description + " service: " + crlf + "Console not available.";
    ui::CursorScope cursor(ui_, ui::Cursor::Hourglass);
    ui_.processEvents();
    // Hides the panel on every way out, exceptions included.
    struct Hide {
        InfoPanel& p;
        ~Hide() { p.visible = false; }
    } hide{info_};
    try {
        info_.text = "Attempting to show " + s->description + " service console";
        // Centres the panel in the client area by integer division: a client area of 800 by 500
        // gives left (800 - 285) / 2 = 257 and top (500 - 60) / 2 = 220.
        info_.left = (hooks_.clientWidth - InfoPanel::width) / 2;
        info_.top = (hooks_.clientHeight - InfoPanel::height) / 2;
        info_.visible = true;
        notify();
        ui_.sleep(500ms);
        Variant console;
        try {
            console = s->attach(central_);
        } catch (const std::exception& e) {
            // An empty value sends this case into the check below, so the operator sees the error
            // text first and then the notice that the console is not available.
            console = Variant();
            ui_.showMessage("Console of " + s->description + " service: " + crlf + e.what());
        }
        // Both a value that is no object and a null object count as no console.
        if (!console.isObject() || !console.toObject()) {
            // Cleared by hand, because the guard acts only when the method returns, after the
            // message.
            info_.visible = false;
            ui_.showMessage(notAvailable);
            return false;
        }
        Ref<Object> c = console.toObject();
        // Tells the console which application it serves and under which identifier it is known;
        // passed to registerApplication below.
        auto table = quellon::createObject("QApLib.HTable");
        table->call("add", {Variant("AppKey"), Variant(s->appKey)});
        table->call("add", {Variant("consoleUID"), Variant(s->consoleUid)});
        // Locals for the by-reference arguments, so that a call which writes to its argument
        // cannot change s->ref.
        Variant ref = s->ref, tableArg(table), consoleArg = console;
        c->call("registerService", {Variant::byRef(ref)});
        // With the 500 ms above, the three pauses of 100 ms make a successful opening take at
        // least 800 ms.
        ui_.sleep(100ms);
        c->call("registerApplication", {Variant::byRef(tableArg)});
        ui_.sleep(100ms);
        // A service whose reference is not usable is not called, yet its console is still shown.
        if (s->refUsable) s->ref.toObject()->call("registerConsole", {Variant::byRef(consoleArg)});
        ui_.sleep(100ms);
        info_.visible = false;
        ui_.processEvents();
        c->call("showConsole");
        return true;
    } catch (const std::exception& e) {
        ui_.showMessage("Console of " + s->description + " service:" + crlf + e.what());
        return false;
    }
}

void ConsoleModel::serviceProperties(int row) {
    ServiceObject* s = service(row);
    if (!s || !hooks_.showServiceProperties) return;
    hooks_.showServiceProperties({s->description + " - Properties", s->description, s->key, s->progId, s->clsid,
                                  s->refUsable ? "Access granted. Service is available"
                                               : "Access denied. Service is corrupted"});
}

// Works through directory_ alone and touches neither the tree nor the selection, which belong to
// the main thread.
int32_t ConsoleModel::findAndDetachConsole(const std::string& uid) { return directory_->findAndDetach(uid); }

// ---- sessions ----

void ConsoleModel::fillSessions(Node* node) {
    // The node must hang under an application node, since its parent's app is used unchecked.
    Node* app = node->parent;
    try {
        // sessions_ and the rows are filled in the same order, so the selected row number is also
        // the index into sessions_.
        sessions_ = loadSessions(*app->app);
        for (const SessionObject& s : sessions_) {
            Row r = sessionRow(*app->app, s);
            r.node = node;
            listRef(ListId::Sessions).rows.push_back(std::move(r));
        }
    } catch (const std::exception& e) {
        serverLost(e);
    }
}

// The pointer leads into sessions_ and is good only until the sessions are loaded again.
const SessionObject* ConsoleModel::selectedSession(bool needSessionsNode) {
    if (needSessionsNode && (!selected_ || selected_->kind != NodeKind::Sessions)) return nullptr;
    const ListView& l = list(ListId::Sessions);
    if (l.selected < 0 || l.selected >= static_cast<int>(sessions_.size())) return nullptr;
    return &sessions_[static_cast<size_t>(l.selected)];
}

SessionMenu ConsoleModel::sessionMenu() const {
    const ListView& l = list(ListId::Sessions);
    bool has = l.selected >= 0 && l.selected < static_cast<int>(l.rows.size());
    // The row's image stands for the session's state; without a selection imageNone is passed. The
    // qualifier is needed because the member of the same name hides the free function.
    return console::sessionMenu(has ? l.rows[static_cast<size_t>(l.selected)].image : imageNone, has, {true, true, true});
}

void ConsoleModel::lockSession() { changeSessionLock(true); }

void ConsoleModel::unlockSession() { changeSessionLock(false); }

void ConsoleModel::changeSessionLock(bool lock) {
    const SessionObject* s = selectedSession(true);
    Node* app = selectedApplication();
    if (!s || !app) return;
    std::string sid = s->sid();
    try {
        // Zero is success; any other code is shown to the operator with the session's identifier.
        int32_t code = app->app->reference().toObject()->call(lock ? "lockSession" : "unlockSession", {Variant(sid)}).toI4();
        if (code != 0)
            ui_.showMessage(std::string(lock ? "Unable to lock session " : "Unable to unlock session ") + sid +
                            ". Error: " + std::to_string(code));
    } catch (const std::exception& e) {
        serverLost(e);
    }
    // Runs after success, refusal and a lost server alike. refreshSessions() tests the selection
    // again, so nothing is loaded if the Sessions node is no longer selected.
    refreshSessions();
}

void ConsoleModel::releaseSession() {
    const SessionObject* s = selectedSession(true);
    Node* app = selectedApplication();
    if (!s || !app) return;
    std::string sid = s->sid();
    int image = list(ListId::Sessions).rows[static_cast<size_t>(list(ListId::Sessions).selected)].image;
    const std::string tail = crlf + "All session data will be lost!" + crlf +
                             "Are you sure you wish to release this session from the application?";
    // Only a session in use or locked needs the operator's consent; a free one is released at
    // once.
    if (image == imageSessionActive || image == imageSessionLocked) {
        std::string text = (image == imageSessionActive ? "Selected session is in use." : "Selected session has been locked.") + tail;
        if (ui_.messageBox(text, "Release session", ui::Buttons::YesNo, ui::Icon::Warning) == ui::Answer::No) return;
    }
    try {
        int32_t code = app->app->reference().toObject()->call("releaseSession", {Variant(sid)}).toI4();
        // The session was already gone, which is reported as information and not as an error; the
        // reload below brings the list up to date.
        if (code == -1)
            ui_.messageBox("Unable to release session " + sid + "." + crlf + "The selected session has already been released.",
                           "Release session", ui::Buttons::Ok, ui::Icon::Information);
    } catch (const std::exception& e) {
        serverLost(e);
    }
    refreshSessions();
}

void ConsoleModel::createSession() {
    Node* app = selectedApplication();
    // selectedApplication() also accepts Services and Statistics nodes, hence the second test.
    if (!app || selected_->kind != NodeKind::Sessions) return;
    try {
        // Zero means the server has taken the request, not that the session exists yet, so the
        // list is not reloaded here.
        int32_t code = app->app->reference().toObject()->call("CreateFreeSession").toI4();
        ui_.showMessage(code == 0 ? "New free session will be created." + crlf +
                                        "Please wait, this operation may take a few seconds..."
                                  : std::string("Unable to create new free session. Max Session Count overflow."));
    } catch (const std::exception& e) {
        serverLost(e);
    }
}

void ConsoleModel::refreshSessions() {
    if (!selected_ || selected_->kind != NodeKind::Sessions) return;
    treeChange();
}

void ConsoleModel::sessionProperties() {
    const SessionObject* s = selectedSession(false);
    Node* app = selectedApplication();
    if (!s || !app || !hooks_.showSessionProperties) return;
    ui::CursorScope cursor(ui_, ui::Cursor::Hourglass);
    SessionProperties p;
    p.caption = s->sid() + " - Properties";
    // A copy, so the dialog does not depend on sessions_ staying unchanged.
    p.session = *s;
    p.application = app->app->reference().toObject();
    try {
        // The state text in the list decides: a free session needs no call to the server and has
        // no client page. For others the server is asked, and only the answer 1 means locked.
        if (s->columns[1] != "Free") {
            int32_t locked = p.application->call("isSessionLocked", {Variant(s->sid())}).toI4();
            p.state = locked == 1 ? "active-locked" : "active";
            p.stateImage = locked == 1 ? imageSessionLocked : imageSessionActive;
        } else {
            p.state = "free";
            p.stateImage = imageSessionFree;
            p.clientPage = false;
        }
    } catch (const std::exception& e) {
        serverLost(e);
        return;
    }
    hooks_.showSessionProperties(p);
}

// ---- statistics ----

void ConsoleModel::fillStatistics(Node* node) {
    // The handler for invalid_argument has to stand before the one for its base class exception,
    // or a malformed figure would be treated as a lost server.
    try {
        for (auto& [name, value] : loadStatistics(*node->parent->app))
            listRef(ListId::Statistics).rows.push_back({name, imageStatistic, {value}, node});
    } catch (const std::invalid_argument& e) {
        // A figure the server gave that is no number: the list stays empty and the console usable.
        listRef(ListId::Statistics).clear();
        ui_.messageBox(e.what(), consoleTitle, ui::Buttons::Ok, ui::Icon::Error);
    } catch (const std::exception& e) {
        listRef(ListId::Statistics).clear();
        serverLost(e);
    }
}

void ConsoleModel::refreshStatistics() {
    if (selected_ && selected_->kind == NodeKind::Statistics) treeChange();
}

// ---- application properties ----

void ConsoleModel::applicationProperties() {
    Node* node = selected_;
    if (!node || node->kind != NodeKind::Application || !hooks_.showApplicationProperties) return;
    ApplicationObject& app = *node->app;
    try {
        // Fetches the information again, so the dialog starts from the server's present values.
        app.refresh();
        AppProperties dialog(ui_, app, server_->server);
        dialog.load();
        // Both the hook's answer and the dialog's own result must confirm before anything is sent.
        if (hooks_.showApplicationProperties(dialog) && dialog.result == 1) {
            auto table = quellon::createObject("QApLib.HTable");
            // The dialog counts startup types from 0 and the server from 1: choice 0 is sent as 1.
            table->call("add", {Variant("StartupType"), Variant(int32_t{dialog.startupType + 1})});
            table->call("add", {Variant("DisplayName"), Variant(dialog.name)});
            table->call("add", {Variant("InitFile"), Variant(dialog.initPath)});
            Variant arg(table);
            int32_t code = server_->server->call("modifyApplication", {Variant(app.key()), Variant::byRef(arg)}).toI4();
            if (code != 0)
                ui_.showMessage("Unable to modify values of " + app.name() + " application." + crlf +
                                "Quellon Server has returned code " + std::to_string(code) + ".");
        }
        // Read back even after a cancelled dialog or a refused change, so the tree shows the
        // server's name and not the typed one.
        app.refresh();
        node->text = app.name();
        auto& rows = listRef(ListId::Server).rows;
        // The node's place among its siblings is its row in the server list. An index of -1
        // becomes a huge size_t and fails the bounds test; the node comparison keeps a row of
        // something else from being renamed.
        size_t at = static_cast<size_t>(node->index());
        if (at < rows.size() && rows[at].node == node) rows[at].caption = node->text;
    } catch (const std::exception& e) {
        serverLost(e);
    }
    notify();
}

// ---- tools ----

void ConsoleModel::runTool() {
    const ListView& l = list(ListId::Tool);
    if (l.selected < 0 || l.selected >= static_cast<int>(tools_.size())) return;
    // A copy, so the tool stays intact if tools_ changes while it runs.
    ToolObject tool = tools_[static_cast<size_t>(l.selected)];
    if (tool.kind == 0) {
        // Of the built-in tools only number 0 has an action here, the registration wizard.
        if (tool.builtinNumber == 0) {
            selected_ = tool.node;
            runRegisterWizard();
        }
        return;
    }
    runToolPlugin(ui_, tool);
}

bool ConsoleModel::addTool() {
    if (!hooks_.showAddToolWizard) return false;
    std::optional<ToolFields> f = hooks_.showAddToolWizard();
    // Nothing is added to the lists when the wizard is cancelled or the plug-in cannot be added.
    if (!f || !addToolPlugin(ui_, *f)) return false;
    // The tool goes to the end of both tools_ and the rows, because a row number serves as index
    // into either.
    tools_.push_back({1, f->name, 0, selected_, f->executable, f->description, f->wait});
    listRef(ListId::Tool).rows.push_back({f->name, imageBuiltinTool, {f->description}, selected_});
    notify();
    return true;
}

void ConsoleModel::removeTool() {
    ListView& l = listRef(ListId::Tool);
    if (l.selected < 0 || l.selected >= static_cast<int>(tools_.size())) return;
    size_t at = static_cast<size_t>(l.selected);
    // The tool itself goes first; if that fails or is declined, both lists stay as they are.
    if (!console::removeTool(ui_, tools_[at])) return;
    tools_.erase(tools_.begin() + static_cast<std::ptrdiff_t>(at));
    l.rows.erase(l.rows.begin() + static_cast<std::ptrdiff_t>(at));
    // Later rows move up by one, so the old number would now point at the next tool.
    l.selected = -1;
    notify();
}

void ConsoleModel::toolProperties() {
    const ListView& l = list(ListId::Tool);
    if (l.selected < 0 || l.selected >= static_cast<int>(tools_.size()) || !hooks_.showToolProperties) return;
    hooks_.showToolProperties(console::toolProperties(tools_[static_cast<size_t>(l.selected)]));
}

}  // namespace console
