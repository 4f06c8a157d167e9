#pragma once
// The main window of the console as plain C++: the tree and its objects, the
// seven detail lists, the state of menus and buttons, the busy, closing and
// disconnecting flags, the start/stop panel and the navigation box, with the
// operator's actions. The Qt view (main_window) shows it and forwards clicks;
// tests drive it directly with scripted UI services and a fake server.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "admin/console/app_children.h"
#include "admin/console/app_properties.h"
#include "admin/console/console_tree.h"
#include "admin/console/tools.h"
#include "admin/console/navigate_box.h"
#include "admin/console/service_routines.h"
#include "admin/console/window_position.h"
#include "platform/ui/ui_services.h"
#include "platform/ui/window_messages.h"

namespace console {

// Window messages of the console.
inline constexpr uint32_t wmActivate = 6;
inline constexpr uint32_t wmQueryEndSession = 17;
inline constexpr uint32_t startProgressMessage = 0xC000;
inline constexpr uint32_t stopProgressMessage = 0xC001;
inline constexpr uint32_t consoleMinimizedBroadcast = 0xC010;
// The console's own: "Quellon Central" (a second instance wants the first in
// front) and "Quellon Server Disconnect" (the server dropped the console).
inline constexpr uint32_t quellonCentralMessage = 0xC0F0;
inline constexpr uint32_t serverDisconnectMessage = 0xC0F1;

inline constexpr const char* consoleTitle = "Quellon Central";
inline constexpr const char* serverKey = "HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Server";
inline constexpr const char* serverServiceName = "QuellonServerService";

// The server node's object: the link to the application server and its service.
class ServerObject {
public:
    ServerObject(ServiceControl& services, quellon::ui::UiServices& ui);
    // The progID of the class named by CLSID of the Server key; empty when
    // the value is missing, empty or names no registered class.
    static std::string readServerProgId();

    bool connected = false;
    std::string progId;
    std::string clsid;  // of progId
    Ref<Object> server;
    std::string serviceName = serverServiceName;

    Variant readServerInfo();
    std::string serverLogFileName();
    quellon::os::ServiceStatus serviceStatus();
    int serverServiceState();  // the state or the query's error code
    std::string serviceStateText(bool shortForm);
    std::string displayName();
    int startServerService();
    int stopServerService();
    static std::string serviceErrorText(int code);
    // Only a state read without error counts.
    bool isServiceRunning();
    bool isServiceStopped();

private:
    ServiceControl& services_;
    quellon::ui::UiServices& ui_;
};

// The small information panel shown while a service console opens.
struct InfoPanel {
    static constexpr int width = 285, height = 60;
    bool visible = false;
    int left = 0, top = 0;
    std::string text;
};

struct ServiceProperties {
    std::string caption, name, key, progId, clsid, status;
};

// The session properties dialog's fields; the architecture page asks the
// application's object with the session identifier.
struct SessionProperties {
    std::string caption, state;
    int stateImage = 12;
    bool clientPage = true;
    SessionObject session;
    Ref<Object> application;
};

struct StartStopPanel {
    static constexpr int width = 285, height = 99;
    bool visible = false;
    int left = 0, top = 0;
    std::string text;      // lbx
    int position = 0;      // PX, 0..100
    std::string step;      // PXL
};

// What the view shows beside the tree and the lists.
// Sessions is the Sessions node's popup, SessionList the one of its list.
enum class Popup { None, Server, Tools, Application, Sessions, Statistics, Services, ToolList, SessionList };

struct Actions {
    Popup treePopup = Popup::None;
    bool connect = false, disconnect = false, refreshServer = false;            // both server popups
    bool start = false, stop = false, restart = false, unregister = false;      // both application popups
    bool startButton = false, stopButton = false, restartButton = false;        // the toolbar
};

class ConsoleModel {
public:
    struct Hooks {
        // The running object of a name (the running object table).
        std::function<Ref<Object>(const std::string& name)> runningObject;
        // The console's own callback object.
        std::function<Ref<Object>()> makeCentral;
        // Dialogs the model opens; the registration wizard calls registerApplication when confirmed.
        std::function<void()> showRegisterWizard;
        std::function<void()> showManageDialog;
        std::function<void()> showServerProperties;
        std::function<void()> showAbout;
        // The add-tool wizard: the confirmed fields, or nothing when cancelled.
        std::function<std::optional<ToolFields>()> showAddToolWizard;
        // The application properties dialog, loaded: true when confirmed.
        std::function<bool(AppProperties&)> showApplicationProperties;
        std::function<void(const ToolProperties&)> showToolProperties;
        std::function<void(const ServiceProperties&)> showServiceProperties;
        std::function<void(const SessionProperties&)> showSessionProperties;
        std::function<void()> bringToFront;  // restore when minimised, raise
        std::function<void()> changed;       // the view resynchronises
        int clientWidth = 800, clientHeight = 500;
        int screenWidth = 1024, screenHeight = 768;
    };

    ConsoleModel(quellon::ui::UiServices& ui, ServiceControl& services, Hooks hooks);
    ~ConsoleModel();

    // ---- start and end ----
    // Builds the tree, connects silently and loads the window position; false
    // (after the start-up message) when that fails.
    bool startConsole();
    // False while busy; otherwise detaches and empties everything.
    bool closeQuery();
    void formClose();

    // ---- the tree ----
    Node* root() { return root_.get(); }
    Node* serverNode();
    ServerObject* server() { return server_.get(); }
    Node* selected() { return selected_; }
    // False while a flag is set (busy, closing, disconnecting).
    bool select(Node* node);
    void treeChange();
    void upOneLevel();
    bool selectionLocked() const { return busy_ || closing_ || disconnecting_; }
    // The tree's right click or the opening of a list's menu: whether it opens.
    bool treeMenuAllowed() const { return !selectionLocked(); }
    bool listMenuAllowed(ListId list) const;

    // ---- the server ----
    void connect();      // Connect1Click (the server node is selected first)
    void disconnect();   // Disconnect1Click
    void refreshServer();
    bool checkConnection(bool silent);
    void checkServerService();
    void manage();

    // ---- applications ----
    void startApplication();
    void stopApplication();
    void restartApplication();
    void unregisterApplication();
    void refreshApplication();
    void checkApplications();
    // The registration wizard's result: called with the confirmed fields.
    void registerApplication(const std::string& key, const std::string& displayName, const std::string& initFile,
                             int32_t startupType);
    void runRegisterWizard();
    void applicationProperties();  // of the selected application node
    // A list row's action: select its node first.
    void selectRow(ListId list, int row);
    void doubleClick(ListId list, int row);

    // ---- services, sessions, statistics ----
    bool showServiceConsole(int row);  // "Console..." and a double click
    void serviceProperties(int row);
    // The body of unregisterConsole: safe on any thread.
    int32_t findAndDetachConsole(const std::string& consoleUid);
    ServiceObject* service(int row);
    const std::vector<SessionObject>& sessions() const { return sessions_; }
    SessionMenu sessionMenu() const;
    void lockSession();
    void unlockSession();
    void releaseSession();
    void createSession();
    void refreshSessions();
    void sessionProperties();
    void refreshStatistics();
    const InfoPanel& infoPanel() const { return info_; }

    // ---- tools ----
    const std::vector<ToolObject>& tools() const { return tools_; }
    void runTool();
    bool addTool();
    void removeTool();
    void toolProperties();

    // ---- window messages (main thread) ----
    void handleMessage(const quellon::ui::WindowMessage& m);
    // The view tells the window's place whenever it changes.
    void rememberWindowPosition(const WindowPosition& p) { position_ = p; }
    const WindowPosition& rememberedPosition() const { return position_; }
    std::optional<WindowPosition> loadedPosition() const { return loaded_; }

    // ---- view options ----
    void setViewStyle(int style);
    int viewStyle() const { return viewStyle_; }
    void toggleToolbar();
    void toggleStatusBar();
    void toggleTreePanel();
    int toolbarHeight() const { return toolbarHeight_; }
    int statusBarHeight() const { return statusBarHeight_; }
    int treeWidth() const { return treeWidth_; }
    int splitterWidth() const { return splitterWidth_; }
    void setTreeWidth(int width) { if (width > 0) treeWidth_ = width; }
    void navigate(int itemIndex);

    // ---- what the view shows ----
    std::string caption() const { return caption_; }
    const ListView& list(ListId id) const { return lists_[static_cast<size_t>(id)]; }
    std::optional<ListId> currentList() const { return current_; }
    const Actions& actions() const { return actions_; }
    const StartStopPanel& panel() const { return panel_; }
    const NavigateBox& navigateBox() const { return navigate_; }
    bool busy() const { return busy_; }
    bool closing() const { return closing_; }
    bool disconnecting() const { return disconnecting_; }
    bool silent() const { return silent_; }

    // Texts of the about box.
    struct AboutTexts {
        std::string version, system, memTotal, memAvail;
    };
    static AboutTexts aboutTexts();

private:
    void buildConsoleTree();
    void loadServerNode(Node* serverNode);
    void loadApplicationNode(Node* app);
    // After a registration changed: the server node's children read anew.
    void reloadServerNode();
    void connectServer();
    void disconnectServer(bool serverGone);
    void updateNodeActions(Node* node);
    // The node and its serverView row show the application's status.
    void showStatusImage(Node* node);
    void fillDetailView(Node* node);
    void showDetailView(Node* node);
    void clearListViews(int level);
    void clearNodeChildren(Node* node);
    void dropNodeChildren(Node* node);
    void updateServerViews();
    void beginBusy();
    void endBusy();
    // Start (action 1) or stop (2) on a worker, showing the panel meanwhile.
    void runApplicationAction(int action);
    void showStartStopPanel(int32_t status, const std::string& name);
    void progress(const quellon::ui::WindowMessage& m);
    void notify();
    Node* selectedApplication();  // of a Services, Sessions or Statistics node
    void fillServices(Node* node);
    void fillSessions(Node* node);
    void fillStatistics(Node* node);
    // A session action's row: the selected one while a Sessions node is selected.
    const SessionObject* selectedSession(bool needSessionsNode);
    void changeSessionLock(bool lock);
    // A server call that raised in an operator's action: the console stays usable.
    void serverLost(const std::exception& e);
    ListView& listRef(ListId id) { return lists_[static_cast<size_t>(id)]; }

    quellon::ui::UiServices& ui_;
    ServiceControl& services_;
    Hooks hooks_;
    // Before the tree: the services in it leave the directory as they go.
    std::shared_ptr<ConsoleDirectory> directory_ = std::make_shared<ConsoleDirectory>();
    std::unique_ptr<Node> root_;
    std::unique_ptr<ServerObject> server_;
    Node* selected_ = nullptr;
    Variant central_;  // the console's callback object while connected
    std::array<ListView, listCount> lists_;
    std::optional<ListId> current_;
    Actions actions_;
    StartStopPanel panel_;
    NavigateBox navigate_;
    InfoPanel info_;
    std::vector<ToolObject> tools_;
    std::vector<SessionObject> sessions_;
    std::string caption_ = consoleTitle;
    bool busy_ = false, closing_ = false, disconnecting_ = false, silent_ = false;
    bool pendingDisconnect_ = false;
    WindowPosition position_;
    std::optional<WindowPosition> loaded_;
    int viewStyle_ = 3;
    int toolbarHeight_ = 28, statusBarHeight_ = 18, treeWidth_ = 250, splitterWidth_ = 4;
    int savedToolbar_ = 0, savedStatusBar_ = 0, savedTree_ = 0, savedSplitter_ = 0;
};

}  // namespace console
