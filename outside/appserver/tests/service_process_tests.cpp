// The service routines against the real server program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/service_control.h"
#include "platform/os/service_notify.h"
#include "platform/registry/registry.h"
#include "platform/rot/rot.h"

using namespace quellon::os;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* service = "QuellonServerService";

// What a shell command writes; status: its wait status.
std::string outputOf(const std::string& command, int& status) {
    std::string said;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return said;
    }
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) said.append(buf, n);
    status = ::pclose(p);
    return said;
}

class ServerService : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quellon-server-svc-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(fs::path(QUELLON_BUILD_DIR) / "quellon.reg", dir / "test.reg");
        setenv("QUELLON_REGISTRY", (dir / "test.reg").c_str(), 1);
        setenv("QUELLON_RUNTIME_DIR", (dir / "rt").c_str(), 1);
        std::ofstream(dir / "server.conf") << "[Applications]\n[Server]\nExpiryCheckSeconds=30\n";
        ASSERT_EQ(std::system((std::string(QUELLON_APPSERVER) + " /regserver " + (dir / "server.conf").string()).c_str()), 0);
    }
    void TearDown() override {
        if (queryService(service).state != ServiceStopped) stopServiceAndWait(service, 10s);
        unsetenv("QUELLON_REGISTRY");
        unsetenv("QUELLON_RUNTIME_DIR");
        fs::remove_all(dir);
    }
    // The states seen while work runs, each change once, until `last`.
    std::vector<int> statesDuring(const std::function<void()>& work, int last) {
        std::vector<int> seen{queryService(service).state};
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
                int s = queryService(service).state;
                if (seen.back() != s) seen.push_back(s);
                if (done && s == last) break;
                std::this_thread::sleep_for(2ms);
            }
        });
        work();
        done = true;
        watcher.join();
        return seen;
    }
    // Whether the states only went forward through `order`.
    static bool inOrder(const std::vector<int>& seen, const std::vector<int>& order) {
        size_t at = 0;
        for (int s : seen) {
            while (at < order.size() && order[at] != s) ++at;
            if (at == order.size()) return false;
        }
        return !seen.empty() && seen.back() == order.back();
    }
    quellon::Ref<quellon::Object> admin() {
        auto clsid = quellon::registry::Registry::system().text("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Server", "CLSID");
        return quellon::rot::getObject("!" + clsid.value_or(""));
    }
    fs::path dir;
};

}  // namespace

TEST_F(ServerService, RegistrationWritesTheServerKeyAndTheServiceEntry) {
    auto entry = serviceEntry(service);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->displayName, "Quellon Server");
    EXPECT_NE(entry->commandLine.find((dir / "server.conf").string()), std::string::npos);
    auto& reg = quellon::registry::Registry::system();
    EXPECT_TRUE(reg.text("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Server", "CurrentVersion"));
    EXPECT_EQ(reg.text("HKEY_CLASSES_ROOT\\QLServer.ApplicationServerAdmin\\CLSID", ""),
              reg.text("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Server", "CLSID"));
    ASSERT_EQ(std::system((std::string(QUELLON_APPSERVER) + " /unregserver").c_str()), 0);
    EXPECT_FALSE(serviceEntry(service));
    EXPECT_FALSE(reg.keyExists("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Server"));
}

TEST_F(ServerService, StartedQueriedAndStoppedWithStatesInOrder) {
    EXPECT_EQ(queryService(service).state, ServiceStopped);
    std::vector<int> starting = statesDuring([&] { EXPECT_EQ(startServiceAndWait(service, 20s), 0); }, ServiceRunning);
    EXPECT_TRUE(inOrder(starting, {ServiceStopped, ServiceStartPending, ServiceRunning})) << ::testing::PrintToString(starting);
    // Running means its administration object answers.
    EXPECT_EQ(admin()->call("getApplicationsList").toObject()->call("count"), quellon::Variant(0));
    EXPECT_EQ(startService(service), errorServiceAlreadyRunning);
    std::vector<int> stopping = statesDuring([&] { EXPECT_EQ(stopServiceAndWait(service, 20s), 0); }, ServiceStopped);
    EXPECT_TRUE(inOrder(stopping, {ServiceRunning, ServiceStopPending, ServiceStopped})) << ::testing::PrintToString(stopping);
    EXPECT_THROW(admin()->call("getApplicationsList"), quellon::AutomationError);
}

TEST_F(ServerService, AServerStartedByHandIsSeenAndStopped) {
    pid_t byHand = fork();
    if (byHand == 0) {
        execl(QUELLON_APPSERVER, QUELLON_APPSERVER, (dir / "server.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && queryService(service).state != ServiceRunning; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(queryService(service).state, ServiceRunning);
    // A second server of the same service does not start.
    EXPECT_NE(std::system((std::string(QUELLON_APPSERVER) + " " + (dir / "server.conf").string() + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(stopServiceAndWait(service, 20s), 0);
    int status = 0;
    waitpid(byHand, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(queryService(service).state, ServiceStopped);
}

// A SIGHUP or SIGPIPE ends no server: it has no terminal, and a closed pipe is that write's error.
// The end of the run that supervises it (its lifeline closed) stops it as SIGTERM does.
TEST_F(ServerService, AServerOutlivesSighupAndSigpipeAndStopsWhenItsRunEnds) {
    int lifeline[2];
    ASSERT_EQ(pipe2(lifeline, O_CLOEXEC), 0);
    pid_t server = fork();
    if (server == 0) {
        signal(SIGHUP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        setenv("QUELLON_LIFELINE", std::to_string(dup(lifeline[0])).c_str(), 1);
        execl(QUELLON_APPSERVER, QUELLON_APPSERVER, (dir / "server.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(lifeline[0]);
    for (int i = 0; i < 500 && queryService(service).state != ServiceRunning; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(queryService(service).state, ServiceRunning);
    for (int sig : {SIGHUP, SIGPIPE}) kill(server, sig);
    // A signal that ends a process has ended it by the time kill returns: this one still answers.
    EXPECT_EQ(admin()->call("getApplicationsList").toObject()->call("count"), quellon::Variant(0));
    close(lifeline[1]);
    int status = 0;
    for (int i = 0; i < 2000 && waitpid(server, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    if (kill(server, SIGKILL) == 0) waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(queryService(service).state, ServiceStopped);
}

// A service manager that started it hears, from the server itself, that it serves, that it still
// does (its holder answers over its socket, as to the web server extension), and that it stops.
TEST_F(ServerService, AServerTellsItsServiceManagerThatItServesStillServesAndStops) {
    NotifySocket manager(dir / "notify");
    pid_t server = fork();
    if (server == 0) {
        setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
        setenv("WATCHDOG_USEC", "2000000", 1);
        execl(QUELLON_APPSERVER, QUELLON_APPSERVER, (dir / "server.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto next = [&] {
        auto m = manager.receive(20s);
        return !m ? "<none>" : m->sender != server ? "<from another process>" : m->text;
    };
    EXPECT_EQ(next(), "READY=1");
    EXPECT_EQ(queryService(service).state, ServiceRunning);
    EXPECT_EQ(next(), "WATCHDOG=1");
    EXPECT_EQ(next(), "WATCHDOG=1");
    kill(server, SIGTERM);
    std::string last;
    while ((last = next()) == "WATCHDOG=1") {
    }
    EXPECT_EQ(last, "STOPPING=1");
    int status = 0;
    for (int i = 0; i < 2000 && waitpid(server, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    if (kill(server, SIGKILL) == 0) waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// A server that leads its process group (its supervisor started it in a session of its own) ends
// with it what it started and did not end: here one stopped, as a hung pool or connector would be.
TEST_F(ServerService, AStoppedProcessOfTheServersGroupEndsWithTheServer) {
    int lifeline[2], told[2];
    ASSERT_EQ(pipe2(lifeline, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    pid_t server = fork();
    if (server == 0) {
        ::setsid();
        const pid_t follower = fork();
        if (follower == 0) {
            // The run's lifeline is the run's alone to hold.
            close(lifeline[1]);
            ::raise(SIGSTOP);
            _exit(0);
        }
        [[maybe_unused]] ssize_t n = ::write(told[1], &follower, sizeof follower);
        setenv("QUELLON_LIFELINE", std::to_string(dup(lifeline[0])).c_str(), 1);
        execl(QUELLON_APPSERVER, QUELLON_APPSERVER, (dir / "server.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(lifeline[0]);
    close(told[1]);
    pid_t follower = 0;
    ASSERT_EQ(::read(told[0], &follower, sizeof follower), static_cast<ssize_t>(sizeof follower));
    close(told[0]);
    const int followerFd = static_cast<int>(::syscall(SYS_pidfd_open, follower, 0));
    ASSERT_GE(followerFd, 0);
    for (int i = 0; i < 500 && queryService(service).state != ServiceRunning; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(queryService(service).state, ServiceRunning);
    close(lifeline[1]);
    int status = 0;
    for (int i = 0; i < 2000 && waitpid(server, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    if (kill(server, SIGKILL) == 0) waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    pollfd gone{followerFd, POLLIN, 0};
    const bool ended = ::poll(&gone, 1, 10000) == 1;
    if (!ended) ::syscall(SYS_pidfd_send_signal, followerFd, SIGKILL, nullptr, 0);
    close(followerFd);
    EXPECT_TRUE(ended) << "the stopped process outlived the server";
}

TEST_F(ServerService, ARuntimeFolderThatOthersMayEnterEndsTheServerWithItsMessage) {
    const fs::path open = dir / "open-rt";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // exec: the status is the server's own, a signal included, not a shell's.
    const std::string command = "exec env QUELLON_RUNTIME_DIR=" + open.string() + " " + QUELLON_APPSERVER + " " +
                                (dir / "server.conf").string() + " 2>&1";
    int status = 0;
    const std::string said = outputOf(command, status);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << said;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(said.find("quellon-appserver: The runtime folder " + open.string() +
                        " must belong to this user and be closed to others (mode 0700)"),
              std::string::npos)
        << said;
}

// The systemd user units of a deployment, as the build writes them, are sound for systemd: every
// key known, the programs there. Checked where systemd-analyze is installed.
TEST(SystemdUnits, TheApplicationServerAndTheWebHostUnitsVerify) {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed: the units are not verified";
    const fs::path units = fs::path(QUELLON_BUILD_DIR) / "systemd";
    // A user manager's runtime folder, which the units' %t names, for a check outside any session.
    const fs::path runtime = fs::temp_directory_path() / ("quellon-units-" + std::to_string(::getpid()));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string command = "XDG_RUNTIME_DIR=" + runtime.string() + " systemd-analyze --user verify " +
                                (units / "quellon-appserver.service").string() + " " +
                                (units / "quellon-webhost.service").string() + " 2>&1";
    int status = 0;
    const std::string said = outputOf(command, status);
    fs::remove_all(runtime);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said, "") << "every warning is a fault of the units";
}
