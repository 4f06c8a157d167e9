// QLCentral: the administration console of the application server, and the
// local server of its callback class QLCentral.Central.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

#include "admin/console/central.h"
#include "admin/console/property_views.h"
#include "admin/console/views.h"
#include "platform/automation/factory.h"
#include "platform/rot/rot.h"
#include "platform/rpc/class_factory.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/endpoint.h"
#include "platform/rpc/local_server.h"
#include "platform/rpc/runtime_dir.h"
#include "platform/ui/qt/qt_ui_services.h"

namespace {

using namespace console;

// Shared by both ways of serving: runLocalServer gets this table on a switch-driven start, and the
// class socket in main builds a factory over it for each client.
const quellon::ClassInfo* const classes[] = {&Central::staticClassInfo()};

// The handler writes to end 1 and the notifier in main reads end 0. Both stay -1 until pipe2 fills
// them, so the pipe must be made before the handler is installed.
int signalPipe[2] = {-1, -1};
// Only write is called here because it is async-signal-safe; Qt calls or allocations in a signal
// handler could deadlock. The byte wakes the event loop, which does the real work.
void onEndSignal(int sig) {
    char c = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// The single-instance lock "Quellon Central": held while the console lives;
// the kernel drops it when the process ends.
int takeInstanceLock() {
    auto path = quellon::rpc::runtimeDir() / "Quellon Central.lock";
    // O_CLOEXEC keeps the descriptor out of programs the console starts; an inherited copy would
    // hold the lock after the console has ended.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // LOCK_NB makes a second instance fail at once instead of waiting. The caller can tell -2, not
    // locked, from -1, file not opened; main gives up only on -2.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -2;
    }
    return fd;
}

// Ignores case and strips leading slashes and dashes, so /RegServer, --regserver and regserver all
// match. The search starts at 1 because argv[0] is the program itself.
bool hasSwitch(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        while (!s.empty() && (s[0] == '/' || s[0] == '-')) s.erase(0, 1);
        if (strcasecmp(s.c_str(), name) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Registration and activation need no display.
    if (hasSwitch(argc, argv, "regserver") || hasSwitch(argc, argv, "unregserver") || hasSwitch(argc, argv, "embedding"))
        return quellon::rpc::runLocalServer(argc, argv, classes,
                                            {.threading = quellon::rpc::Threading::Multi,
                                             .use = quellon::rpc::ClassUse::MultiUse});

    int lock = takeInstanceLock();
    if (lock == -2) {
        // The running console comes to the front; this one leaves no trace.
        quellon::ui::broadcastMessage(quellonCentralMessage, 0, 0);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(consoleTitle);
    quellon::ui::QtUiServices ui(consoleTitle);

    MainWindow window(ui);
    std::unique_ptr<ConsoleModel> model;
    // The pump exists before the model, so messages arriving until then are dropped by the null
    // test. The model is captured by reference so that the later assignment is seen.
    quellon::ui::MessagePump pump([&](const quellon::ui::WindowMessage& m) {
        if (model) model->handleMessage(m);
    });

    // The callback class is served from this process: to itself through the
    // class table, to other processes through its class socket.
    quellon::registerClassObject(Central::staticClassInfo());
    // Stays null when the endpoint cannot be made; the console then carries on, with the class
    // registered in its own process only.
    std::unique_ptr<quellon::rpc::Endpoint> offered;
    try {
        offered = std::make_unique<quellon::rpc::Endpoint>(quellon::rpc::classSocketPath(Central::clsid), [](int client) {
            quellon::rpc::Connection::start(client, quellon::rpc::Connection::Role::Acceptor,
                                            quellon::make<quellon::rpc::ClassFactory>(classes, false), "a client");
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QLCentral: the callback class is not offered to other processes: %s\n", e.what());
    }
    // The id is copied into the callback, which therefore holds no reference to the pump. The
    // posted message comes back through the pump to the model's handleMessage.
    const std::string windowId = pump.windowId();
    Central::setDisconnectRequest([windowId] { quellon::ui::postMessage(windowId, serverDisconnectMessage); });

    // The end of the session: SIGTERM, SIGHUP or the desktop's session manager.
    ::pipe2(signalPipe, O_CLOEXEC);
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    // Turns the handler's byte into an event, so endSession runs in the event loop, where Qt and
    // the model may be used, and not in signal context.
    QSocketNotifier endNotifier(signalPipe[0], QSocketNotifier::Read);
    // The model hears of the session's end first, while the window is still open. It is tested
    // because a session can end before the model has been created.
    auto endSession = [&] {
        if (model) model->handleMessage({wmQueryEndSession, 0, 0});
        window.close();
        QApplication::quit();
    };
    QObject::connect(&endNotifier, &QSocketNotifier::activated, [&] {
        char c;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
        endSession();
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&](QSessionManager&) { endSession(); });

    // The hooks are filled before the model is built because its constructor takes them. Those
    // that use the model reach it through the captured variable, so it must be set by the time
    // they are called.
    ConsoleModel::Hooks hooks;
    hooks.runningObject = [](const std::string& name) { return quellon::rot::getObject(name); };
    hooks.makeCentral = [] { return quellon::createObject(Central::progId); };
    AppWizard wizard(ui);
    hooks.showRegisterWizard = [&] {
        // One wizard object serves all showings, so the entries of the last one are cleared first.
        wizard.reset();
        AppWizardDialog d(wizard, &window);
        if (d.exec() == QDialog::Accepted && wizard.result == 1)
            model->registerApplication(wizard.appKey, wizard.displayName, wizard.fileName, wizard.startupType);
    };
    hooks.showManageDialog = [&] {
        ServiceDialog dialog(*model, ui);
        dialog.loadServerList();
        ServiceDialogView view(dialog, &window);
        view.exec();
    };
    hooks.showApplicationProperties = [&](AppProperties& p) {
        AppPropertiesDialog d(p, &window);
        return d.exec() == QDialog::Accepted;
    };
    hooks.showSessionProperties = [&](const SessionProperties& p) {
        SessionPropertiesDialog d(p, ui, &window);
        d.exec();
    };
    hooks.showServiceProperties = [&](const ServiceProperties& p) {
        // The window is the dialog's parent and would keep it until the window itself goes; the
        // unique_ptr deletes it as soon as it is closed.
        std::unique_ptr<QDialog> d(servicePropertiesDialog(p, &window));
        d->exec();
    };
    hooks.showToolProperties = [&](const ToolProperties& p) {
        std::unique_ptr<QDialog> d(toolPropertiesDialog(p, &window));
        d->exec();
    };
    hooks.showAddToolWizard = [&]() -> std::optional<ToolFields> {
        ToolWizard wizard(ui);
        ToolWizardDialog d(wizard, &window);
        // The dialog's result code is not looked at; the wizard's own state decides what fields()
        // returns.
        d.exec();
        return wizard.fields();
    };
    hooks.bringToFront = [&] {
        // Raising a minimized window does not restore it, so it is shown normally first.
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
    };
    hooks.changed = [&] { window.requestSync(); };
    QSize screen = app.primaryScreen() ? app.primaryScreen()->size() : QSize(1024, 768);
    hooks.screenWidth = screen.width();
    hooks.screenHeight = screen.height();
    hooks.clientWidth = 530;
    hooks.clientHeight = 400;

    std::unique_ptr<QWidget> splash(makeSplash());
    splash->show();
    ui.setCursor(quellon::ui::Cursor::AppStart);
    // The event loop is not running yet, so pending events are handled here to let the splash
    // paint before the wait. Setting the environment variable to any value, even an empty one,
    // skips that wait.
    ui.processEvents();
    if (!qEnvironmentVariableIsSet("QUELLON_CONSOLE_NO_SPLASH_WAIT")) ui.sleep(std::chrono::milliseconds(1000));

    model = std::make_unique<ConsoleModel>(ui, platformServiceControl(), hooks);
    // The window gets a plain pointer; ownership stays with the unique_ptr in main.
    window.attach(model.get());
    bool started = model->startConsole();
    splash.reset();
    ui.setCursor(quellon::ui::Cursor::Normal);
    if (!started) return 1;
    // Position and size are set before showing, so a maximized or minimized window has them to
    // return to. State 2 is maximized, 1 minimized and any other value normal.
    if (auto p = model->loadedPosition()) {
        window.move(p->left, p->top);
        window.resize(p->width, p->height);
        if (p->state == 2) window.showMaximized();
        else if (p->state == 1) window.showMinimized();
        else window.show();
    } else {
        window.show();
    }
    window.sync();
    int rc = app.exec();
    // Teardown starts by dropping the disconnect request, so no further message is posted for a
    // model about to go. The model ends while the window, pump and ui it works with still exist,
    // and the instance lock is given up last.
    Central::setDisconnectRequest({});
    model.reset();
    offered.reset();
    quellon::revokeClassObject(Central::staticClassInfo());
    ::close(lock);
    return rc;
}
