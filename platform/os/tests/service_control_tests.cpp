/*
 * Drives a service through install, start, query, stop and removal, with this same program started
 * again as the service. The fixture gives each test its own registry file, runtime folder and
 * environment, which the started process inherits. Tests then cover the process back end, a
 * service started by hand, a stubbed systemctl and, where one answers, the real user manager.
 * State is reported by the service through its lock, so the tests poll for it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/os/service_control.h"

using namespace quellon::os;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// This test program doubles as the service: started with QUELLON_TEST_SERVICE
// set, it holds the service's lock, is start pending for a moment, runs until
// SIGTERM, then is stop pending for a moment.
struct ServiceChild {
    // Runs during static initialisation, before main, so the service process ends here without
    // reaching any test. In the test process itself the variable is not yet set, because SetUp
    // sets it later.
    ServiceChild() {
        const char* name = std::getenv("QUELLON_TEST_SERVICE");
        if (!name || !*name) return;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        // SIGTERM is blocked before the lock is taken, since a stop may come as soon as the
        // service is visible. It then stays pending until sigwait takes it, where otherwise it
        // would kill the process with no stop pending state.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        {
            ServiceLock lock(name);
            if (!lock.held()) _exit(3);
            // 300 ms is long against the watcher's 5 ms between looks, so the short-lived state is
            // seen.
            std::this_thread::sleep_for(300ms);
            lock.setState(ServiceRunning);
            int sig = 0;
            sigwait(&set, &sig);
            lock.setState(ServiceStopPending);
            std::this_thread::sleep_for(300ms);
        }
        // _exit runs no destructors, so the lock has to be released by the end of the block above.
        _exit(0);
    }
} serviceChild;

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Services : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quellon-svc-" + std::to_string(::getpid()));
        // An earlier process with the same id may have left this folder behind.
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        setenv("QUELLON_RUNTIME_DIR", (dir / "rt").c_str(), 1);
        setenv("QUELLON_REGISTRY", (dir / "test.reg").c_str(), 1);
        setenv("QUELLON_TEST_SERVICE", "TestService", 1);
        path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    }
    void TearDown() override {
        // A service still running is stopped first, while the variables that lead to its registry
        // entry and runtime folder are still set.
        if (queryService("TestService").state != ServiceStopped) stopServiceAndWait("TestService", 5s);
        unsetenv("QUELLON_TEST_SERVICE");
        unsetenv("QUELLON_RUNTIME_DIR");
        unsetenv("QUELLON_REGISTRY");
        setenv("PATH", path.c_str(), 1);
        fs::remove_all(dir);
    }
    // Records each change of state while `work` runs, until the state is `last`.
    std::vector<int> statesDuring(const std::function<void()>& work, int last) {
        // The state before the work is the first entry, so an expected list begins with it. After
        // this line only the watcher touches the list until the join, so it needs no lock.
        std::vector<int> seen{queryService("TestService").state};
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            // The deadline ends the watch even if the last state does not come; the comparison in
            // the test then fails instead of hanging.
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (std::chrono::steady_clock::now() < deadline) {
                int s = queryService("TestService").state;
                if (seen.empty() || seen.back() != s) seen.push_back(s);
                // The last state counts only once the work has returned, and it has already been
                // recorded above.
                if (done && s == last) break;
                std::this_thread::sleep_for(5ms);
            }
        });
        work();
        done = true;
        watcher.join();
        return seen;
    }
    // A stand-in for systemctl, first on PATH: logs its arguments and starts
    // or stops the service program as a user manager would.
    void stubSystemctl(bool managerAnswers) {
        // The first argument is --user, so the verb is the second. Start notes the process id that
        // stop later signals, and the exit code for show-environment decides whether a manager
        // seems to be there.
        std::ofstream(dir / "bin" / "systemctl")
            << "#!/bin/sh\necho \"$*\" >> '" << (dir / "systemctl.log").string() << "'\n"
            << "case \"$2\" in\n"
            << "  show-environment) exit " << (managerAnswers ? 0 : 1) << " ;;\n"
            << "  start) setsid '" << self() << "' </dev/null >/dev/null 2>&1 & echo $! > '" << (dir / "pid").string()
            << "' ;;\n"
            << "  stop) kill -TERM $(cat '" << (dir / "pid").string() << "') ;;\n"
            << "esac\nexit 0\n";
        // Without the execute permission the search along PATH would pass over the stub.
        fs::permissions(dir / "bin" / "systemctl", fs::perms::owner_all);
        setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    }
    fs::path dir;
    std::string path;
};

}  // namespace

TEST_F(Services, CodesForWhatCannotBeDone) {
    EXPECT_EQ(queryService("TestService").error, errorServiceDoesNotExist);
    EXPECT_EQ(startService("TestService"), errorServiceDoesNotExist);
    EXPECT_EQ(stopService("TestService"), errorServiceDoesNotExist);
    EXPECT_FALSE(serviceDisplayName("TestService"));
    // The path holds a space, so it is quoted within the command line. Installing accepts a
    // missing program; the error comes at the start.
    installService("TestService", {"Test Service", "\"" + (dir / "no such program").string() + "\" x", ""});
    EXPECT_EQ(serviceDisplayName("testservice"), "Test Service");
    EXPECT_EQ(queryService("TestService").error, 0);
    EXPECT_EQ(queryService("TestService").state, ServiceStopped);
    EXPECT_EQ(startService("TestService"), errorFileNotFound);
    EXPECT_EQ(stopService("TestService"), errorServiceNotActive);
    removeService("TestService");
    EXPECT_EQ(queryService("TestService").error, errorServiceDoesNotExist);
}

TEST_F(Services, ProcessBackEndStartsAndStopsWithStatesInOrder) {
    installService("TestService", {"Test Service", "\"" + self() + "\"", ""});
    std::vector<int> starting = statesDuring([&] { EXPECT_EQ(startServiceAndWait("TestService", 10s), 0); }, ServiceRunning);
    EXPECT_EQ(starting, (std::vector<int>{ServiceStopped, ServiceStartPending, ServiceRunning}));
    EXPECT_EQ(startService("TestService"), errorServiceAlreadyRunning);
    std::vector<int> stopping = statesDuring([&] { EXPECT_EQ(stopServiceAndWait("TestService", 10s), 0); }, ServiceStopped);
    EXPECT_EQ(stopping, (std::vector<int>{ServiceRunning, ServiceStopPending, ServiceStopped}));
    EXPECT_EQ(stopService("TestService"), errorServiceNotActive);
}

TEST_F(Services, TheStateComesFromTheProgramWhoeverStartedIt) {
    // The registered command would end at once, so a running state can come only from the process
    // started by hand.
    installService("TestService", {"Test Service", "/bin/false", ""});
    pid_t byHand = fork();
    if (byHand == 0) {
        execl(self().c_str(), self().c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails; it keeps the forked copy from going on with the tests.
        _exit(127);
    }
    // Waits at most 200 times 10 ms, about two seconds.
    for (int i = 0; i < 200 && queryService("TestService").state != ServiceRunning; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(queryService("TestService").state, ServiceRunning);
    EXPECT_EQ(startService("TestService"), errorServiceAlreadyRunning);
    EXPECT_EQ(stopServiceAndWait("TestService", 10s), 0);
    int status = 0;
    // Reaps the child, and its exit code 0 shows that it took SIGTERM itself rather than being
    // killed by it.
    waitpid(byHand, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(queryService("TestService").state, ServiceStopped);
}

TEST_F(Services, SystemdUnitIsDrivenThroughTheUserManager) {
    stubSystemctl(true);
    // With /bin/false as the command, reaching the running state proves that the unit was used.
    installService("TestService", {"Test Service", "/bin/false", "quellon-test.service"});
    EXPECT_EQ(startServiceAndWait("TestService", 10s), 0);
    EXPECT_EQ(queryService("TestService").state, ServiceRunning);
    EXPECT_EQ(stopServiceAndWait("TestService", 10s), 0);
    EXPECT_EQ(queryService("TestService").state, ServiceStopped);
    std::string log = readAll(dir / "systemctl.log");
    EXPECT_NE(log.find("--user start --no-block quellon-test.service"), std::string::npos) << log;
    EXPECT_NE(log.find("--user stop --no-block quellon-test.service"), std::string::npos) << log;
}

TEST_F(Services, WithoutAnAnsweringUserManagerTheProcessBackEndServes) {
    stubSystemctl(false);
    // The unit is named here too, but the manager does not answer, so the command line must be a
    // real one.
    installService("TestService", {"Test Service", "\"" + self() + "\"", "quellon-test.service"});
    EXPECT_EQ(startServiceAndWait("TestService", 10s), 0);
    EXPECT_EQ(stopServiceAndWait("TestService", 10s), 0);
    std::string log = readAll(dir / "systemctl.log");
    // The manager may be asked whether it is there, but must not be told to start anything.
    EXPECT_EQ(log.find("start"), std::string::npos) << log;
    EXPECT_NE(log.find("show-environment"), std::string::npos) << log;
}

TEST_F(Services, RealUserManager) {
    if (std::system("systemctl --user show-environment >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no systemd user manager answers on this machine (no user session bus): the stub covers the calls";
    fs::path units = fs::path(std::getenv("HOME")) / ".config/systemd/user";
    fs::create_directories(units);
    // The user manager does not inherit this test's environment, so the unit has to carry both
    // variables itself.
    std::ofstream(units / "quellon-test.service") << "[Service]\nExecStart=" << self() << "\nEnvironment=QUELLON_TEST_SERVICE=TestService\n"
                                                  << "Environment=QUELLON_RUNTIME_DIR=" << (dir / "rt").string() << "\n";
    // The manager learns of the new unit file only by reloading, and the reload at the end makes
    // it forget the removed one.
    ASSERT_EQ(std::system("systemctl --user daemon-reload"), 0);
    installService("TestService", {"Test Service", "/bin/false", "quellon-test.service"});
    EXPECT_EQ(startServiceAndWait("TestService", 10s), 0);
    EXPECT_EQ(queryService("TestService").state, ServiceRunning);
    EXPECT_EQ(stopServiceAndWait("TestService", 10s), 0);
    fs::remove(units / "quellon-test.service");
    std::system("systemctl --user daemon-reload");
}
