// `./quellon run` on this build: the start page, both applications, a Ctrl-C
// that ends the run within 3 s and leaves none of the processes it started
// behind, a run that ends with its terminal or its shell however that ends,
// servers that are started again when they die or hang, and a demo ERP that
// survives from one run to the next.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/http_client.h"
#include "tests/shop_e2e/shop_browser.h"

namespace fs = std::filesystem;

namespace {

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The processes of the run: whatever carries its runtime folder (the local
// servers are started detached, so parentage does not find them).
std::set<pid_t> processesOfTheRun() {
    const std::string mark = std::string("QUELLON_RUNTIME_DIR=") + QUELLON_BUILD_DIR + "/demo-run/runtime";
    std::set<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        pid_t pid = std::atoi(e.path().filename().c_str());
        if (pid <= 0) continue;
        std::ifstream in(e.path() / "environ", std::ios::binary);
        for (std::string var; std::getline(in, var, '\0');)
            if (var == mark) {
                found.insert(pid);
                break;
            }
    }
    return found;
}

bool alive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// The live processes of a process group (the run's shell and its supervisors).
std::set<pid_t> aliveInGroup(pid_t group) {
    std::set<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        pid_t pid = std::atoi(e.path().filename().c_str());
        if (pid <= 0) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z') found.insert(pid);
    }
    return found;
}

// Whether a listening socket can be bound to the port on the loopback address.
bool portIsFree(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

// A socket listening on a port of the loopback address that the system chose (the run does not
// inherit it: closing it frees the port).
int takePort(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

const std::string runLog = std::string(QUELLON_BUILD_DIR) + "/quellon-run-test.log";

// `./quellon run [flag]` in a process group of its own, its output in runLog.
pid_t startRun(int port, const char* flag) {
    pid_t run = ::fork();
    if (run == 0) {
        // A terminal's Ctrl-C reaches the whole foreground group: this one.
        ::setpgid(0, 0);
        // As a terminal's shell starts it, whatever this test was started by (nohup, a background
        // job): a shell cannot trap a signal that was ignored when it started.
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
        ::setenv("QUELLON_BUILD", QUELLON_BUILD_DIR, 1);
        ::setenv("QUELLON_NO_BUILD", "1", 1);
        ::setenv("QUELLON_PORT", std::to_string(port).c_str(), 1);
        std::freopen(runLog.c_str(), "w", stdout);
        std::freopen(runLog.c_str(), "a", stderr);
        if (*flag) ::execl("/bin/bash", "bash", QUELLON_SOURCE_DIR "/quellon", "run", flag, static_cast<char*>(nullptr));
        else ::execl("/bin/bash", "bash", QUELLON_SOURCE_DIR "/quellon", "run", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return run;
}

std::string readLog() {
    std::ifstream in(runLog);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ctrl-C, then the seconds until the run returned.
double interrupt(pid_t run) {
    const auto sent = std::chrono::steady_clock::now();
    ::kill(-run, SIGINT);
    int status = 0;
    ::waitpid(run, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
}

// None of the processes runs any more; those that do are killed, so that a failure leaves none behind.
void expectAllEnded(const std::set<pid_t>& started) {
    std::set<pid_t> left;
    for (pid_t pid : started)
        if (alive(pid)) left.insert(pid);
    EXPECT_TRUE(left.empty()) << left.size() << " processes left, the first " << *left.begin();
    for (pid_t pid : left) ::kill(pid, SIGKILL);
}

// The process of the run that runs the program (a file of build/bin), 0 when none does.
pid_t serverOfTheRun(const std::string& program) {
    const fs::path wanted = fs::path(QUELLON_BUILD_DIR) / "bin" / program;
    std::error_code ec;
    for (pid_t pid : processesOfTheRun())
        if (fs::equivalent(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), wanted, ec) && alive(pid))
            return pid;
    return 0;
}

const std::string shopPage = "/quellon/qlscall.dll?AppKey=Shop";

// Seconds until the shop serves its page to a new visitor, at most `limit`.
double secondsUntilTheShopServes(int port, double limit) {
    const auto began = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
    while (seconds() < limit) {
        try {
            HttpClient c(port);
            if (c.get(shopPage).body.find("name=\"loginName\"") != std::string::npos) return seconds();
        } catch (const std::exception&) {
            // nothing listens yet
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seconds();
}

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

TEST(QuellonRun, ServesBothApplicationsAndCtrlCStopsEverythingItStarted) {
    const int port = freePort();
    pid_t run = startRun(port, "--fresh-data");
    ASSERT_GT(run, 0);
    HttpClient c(port);
    HttpResponse login;
    for (int i = 0; i < 600; ++i) {
        try {
            login = c.get("/quellon/qlscall.dll?AppKey=Backoffice");
            if (login.body.find("name=\"loginName\"") != std::string::npos) break;
        } catch (const std::exception&) {
            // not listening yet
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(login.body.find("name=\"loginName\""), std::string::npos) << login.body;
    HttpResponse root = c.get("/");
    EXPECT_EQ(root.header("location"), "/quellon/static/start.html");
    EXPECT_EQ(c.get("/demo").header("location"), "/quellon/qlscall.dll?AppKey=Demo");
    // The run folder is its user's alone: the ERP server with the web users' password records, the
    // logs with posted text, the initialization files with the ERP password, the registry.
    const fs::path rundir = fs::path(QUELLON_BUILD_DIR) / "demo-run";
    std::vector<fs::path> opened;
    auto closed = [&](const fs::path& p) {
        if ((fs::symlink_status(p).permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
            opened.push_back(p);
    };
    closed(rundir);
    closed(fs::path(QUELLON_BUILD_DIR) / "quellon.reg");
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(rundir)) {
        if (e.is_symlink()) continue;
        closed(e.path());
        files += e.is_regular_file();
    }
    for (const char* made : {"erp/demo.db", "backoffice.ini", "shop.ini", "appserver.conf", "webhost.conf", "Logs"})
        EXPECT_TRUE(fs::exists(rundir / made)) << made;
    EXPECT_GT(files, 5u);
    EXPECT_TRUE(opened.empty()) << opened.size() << " open to others, the first " << opened.front();

    std::set<pid_t> started = processesOfTheRun();
    started.erase(run);
    // The servers, the connector pool and its connectors at least.
    EXPECT_GE(started.size(), 4u);
    EXPECT_LE(interrupt(run), 3.0) << "the run returns within 3 s of Ctrl-C";
    // Nothing of it runs once it returned.
    expectAllEnded(started);
}

// A SIGHUP or SIGPIPE ends no process of the run: the servers serve on as the same processes, and
// the pools and connectors ignore both too. kill -9 of either server: its supervisor starts it
// again, the shop serves again within seconds with nobody acting, a logged-in user of the lost
// application server is told on his next post that his session had ended, a user paused by wrong
// passwords is still paused, and Ctrl-C still ends every process, those started again too.
TEST(QuellonRun, HangUpsAndBrokenPipesEndNoServerAKilledOneIsStartedAgainAndCtrlCStillEndsEverything) {
    // The failed logins of earlier runs are kept in the run's folder: this one counts from none.
    fs::remove_all(fs::path(QUELLON_BUILD_DIR) / "demo-run" / "runtime" / "login-throttle");
    const int port = freePort();
    const pid_t run = startRun(port, "");
    ASSERT_GT(run, 0);
    ASSERT_LT(secondsUntilTheShopServes(port, 60), 60) << readLog();
    const pid_t servers[] = {serverOfTheRun("quellon-appserver"), serverOfTheRun("quellon-webhost")};
    for (pid_t server : servers) {
        ASSERT_GT(server, 0);
        for (int sig : {SIGHUP, SIGPIPE}) ::kill(server, sig);
    }
    std::set<pid_t> ofTheRun = processesOfTheRun();
    ofTheRun.erase(run);
    EXPECT_GE(ofTheRun.size(), 4u);
    for (pid_t pid : ofTheRun) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        unsigned long long ignored = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
        const unsigned long long hangUpAndPipe = (1ull << (SIGHUP - 1)) | (1ull << (SIGPIPE - 1));
        EXPECT_EQ(ignored & hangUpAndPipe, hangUpAndPipe) << "process " << pid << " of the run";
    }
    ShopBrowser bob(port);
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal")) << bob.page;
    ShopBrowser guesser(port);
    guesser.open();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(has(guesser.login("dora", "guess").body, "is not valid")) << i;
    ASSERT_TRUE(has(guesser.login("dora", "Secret").body, "Too many failed logins")) << guesser.page;

    // The server's process, then the one that took its place once the shop serves again.
    auto killed = [&](const char* program) {
        const pid_t gone = serverOfTheRun(program);
        if (gone <= 0) {
            ADD_FAILURE() << program << " is not running";
            return std::pair<pid_t, pid_t>{0, 0};
        }
        ::kill(gone, SIGKILL);
        EXPECT_LT(secondsUntilTheShopServes(port, 15), 15) << program << "\n" << readLog();
        const pid_t now = serverOfTheRun(program);
        EXPECT_NE(now, gone) << program;
        return std::pair{gone, now};
    };
    EXPECT_EQ(serverOfTheRun("quellon-appserver"), servers[0]);
    EXPECT_EQ(serverOfTheRun("quellon-webhost"), servers[1]);
    const auto appserver = killed("quellon-appserver");
    const std::string added = bob.post("addItem=1003&addQty=1&bAdd=Add").body;
    EXPECT_TRUE(has(added, "Your session had ended, so what you sent last was not done. Please log in again.")) << added;
    // The server started again goes on with dora's count: her pause holds, or, once it has passed (a
    // slow restart), her next wrong password pauses her again, where a new count would let both through.
    ShopBrowser dora(port);
    dora.open();
    std::string paused = dora.login("dora", "guess").body;
    if (!has(paused, "Too many failed logins")) paused = dora.login("dora", "guess").body;
    EXPECT_TRUE(has(paused, "Too many failed logins. Please try again in")) << paused;
    const auto webhost = killed("quellon-webhost");

    // The run's output names the process that ended and the one that took its place.
    const std::string log = readLog();
    for (const auto& [what, pids] : {std::pair{"the application server", appserver}, std::pair{"the web host", webhost}}) {
        const auto [gone, now] = pids;
        EXPECT_NE(log.find(std::string("quellon run: ") + what + " (process " + std::to_string(gone) +
                           ") ended (killed by SIGKILL)"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(std::string("quellon run: ") + what + " runs again as process " + std::to_string(now) +
                           " in place of process " + std::to_string(gone)),
                  std::string::npos)
            << log;
    }

    std::set<pid_t> started = processesOfTheRun();
    started.erase(run);
    EXPECT_LE(interrupt(run), 3.0);
    expectAllEnded(started);
}

// A server that cannot start (its port is taken for good: the web host waits 5 s for it each
// time) is tried five times, each after a longer pause; then the run says why and ends by
// itself, with every process it started.
TEST(QuellonRun, AServerThatKeepsFailingEndsTheRunSayingWhy) {
    int port = 0;
    const int held = takePort(port);
    ASSERT_GE(held, 0);
    const pid_t run = startRun(port, "");
    ASSERT_GT(run, 0);
    std::set<pid_t> seen;
    int status = 0;
    for (int i = 0; i < 600 && ::waitpid(run, &status, WNOHANG) == 0; ++i) {
        for (pid_t pid : processesOfTheRun()) seen.insert(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(held);
    ASSERT_TRUE(WIFEXITED(status)) << readLog();
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string log = readLog();
    EXPECT_NE(log.find("Address already in use, for 5 s: another program holds the port"), std::string::npos) << log;
    for (const char* pause : {"0.25 s", "0.50 s", "1.00 s", "2.00 s"})
        EXPECT_NE(log.find(std::string("(exit code 1); starting it again in ") + pause), std::string::npos) << log;
    EXPECT_NE(log.find("(exit code 1), the 5th time in a row within 10 s of its start; it is not started again and the "
                       "run ends"),
              std::string::npos)
        << log;
    seen.erase(run);
    EXPECT_GE(seen.size(), 2u) << "the application server and its pools at least";
    expectAllEnded(seen);
}

// A terminal that closes sends SIGHUP to its foreground group, the run's; a shell killed outright
// leaves its servers, each in a session of its own, with nobody to stop them, and a server stopped
// (SIGSTOP) as a hung one is cannot see its run end. Either way no process of the run is left 5 s
// later, and its port is free for the next run.
TEST(QuellonRun, NoProcessOfTheRunOutlivesItsTerminalOrItsShell) {
    struct Case {
        const char* what;
        int sig;
        bool group;
        const char* stopped;  // the server stopped first, if any
    } cases[] = {{"the terminal closes: SIGHUP to the group", SIGHUP, true, nullptr},
                 {"SIGKILL to the group", SIGKILL, true, nullptr},
                 {"SIGKILL to the shell alone", SIGKILL, false, nullptr},
                 {"SIGKILL to the group, the application server stopped", SIGKILL, true, "quellon-appserver"},
                 {"SIGKILL to the group, the web host stopped", SIGKILL, true, "quellon-webhost"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const int port = freePort();
        const pid_t run = startRun(port, "");
        ASSERT_GT(run, 0);
        ASSERT_LT(secondsUntilTheShopServes(port, 60), 60) << readLog();
        std::set<pid_t> started = processesOfTheRun();
        started.erase(run);
        EXPECT_GE(started.size(), 6u) << "the supervisors, the servers, the connector pool and its connectors at least";
        const std::set<pid_t> shells = aliveInGroup(run);  // the run's shell (its supervisors lead sessions of their own)
        EXPECT_GE(shells.size(), 1u);
        started.insert(shells.begin(), shells.end());
        if (k.stopped) ::kill(serverOfTheRun(k.stopped), SIGSTOP);
        auto left = [&] {
            std::set<pid_t> found = aliveInGroup(run);
            for (pid_t pid : started)
                if (alive(pid)) found.insert(pid);
            return found;
        };
        const auto sent = std::chrono::steady_clock::now();
        ::kill(k.group ? -run : run, k.sig);
        int status = 0;
        bool reaped = false;
        auto ended = [&] {
            reaped = reaped || ::waitpid(run, &status, WNOHANG) == run;
            return reaped && left().empty();
        };
        while (!ended() && std::chrono::steady_clock::now() - sent < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!reaped) {
            ADD_FAILURE() << "the run's shell still runs 5 s later";
            ::kill(-run, SIGKILL);
            ::waitpid(run, &status, 0);
        }
        started.erase(run);
        const std::set<pid_t> after5s = left();
        EXPECT_TRUE(after5s.empty()) << after5s.size() << " processes left after 5 s, the first " << *after5s.begin()
                                     << "\n" << readLog();
        // Nor did one start after the signal.
        expectAllEnded(left());
        expectAllEnded(processesOfTheRun());
        EXPECT_TRUE(portIsFree(port));
    }
}

// A server stopped (SIGSTOP) as a hung one is answers no more: its supervisor ends it and starts
// it again, the shop serves again, and the run's output says which process was ended and why.
TEST(QuellonRun, AStoppedServerIsEndedAndStartedAgain) {
    const int port = freePort();
    const pid_t run = startRun(port, "");
    ASSERT_GT(run, 0);
    ASSERT_LT(secondsUntilTheShopServes(port, 60), 60) << readLog();
    const pid_t stopped = serverOfTheRun("quellon-webhost");
    ASSERT_GT(stopped, 0);
    const int held = static_cast<int>(::syscall(SYS_pidfd_open, stopped, 0));
    ::kill(stopped, SIGSTOP);
    const std::string again = "quellon run: the web host runs again as process ";
    std::string log;
    for (int i = 0; i < 600 && (log = readLog()).find(again) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string old = std::to_string(stopped);
    // Each a line of its own; the servers may write between them.
    for (const std::string& line : {"quellon run: the web host (process " + old + ") did not answer within 10 s: it is ended and started again\n",
                                    "quellon run: the web host (process " + old + ") ended (killed by SIGKILL); starting it again in 0.25 s\n",
                                    " in place of process " + old + "\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_LT(secondsUntilTheShopServes(port, 30), 30) << readLog();
    pollfd gone{held, POLLIN, 0};
    EXPECT_EQ(::poll(&gone, 1, 0), 1) << "the stopped web host is still there";
    ::close(held);
    std::set<pid_t> started = processesOfTheRun();
    started.erase(run);
    EXPECT_LE(interrupt(run), 3.0);
    expectAllEnded(started);
}

// A port that another program holds for a few seconds (a web host of a run before still ending)
// keeps the web host waiting, not the run from going on: it serves once the port is free, and
// the application server has run on as one process.
TEST(QuellonRun, AWebHostWhosePortIsTakenForAFewSecondsServesOnceItIsFree) {
    int port = 0;
    const int held = takePort(port);
    ASSERT_GE(held, 0);
    const pid_t run = startRun(port, "");
    ASSERT_GT(run, 0);
    std::string log;
    for (int i = 0; i < 600 && (log = readLog()).find("Address already in use; trying again") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(log.find("Address already in use; trying again"), std::string::npos) << log;
    // Longer than five quick failures in a row and their pauses take.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ::close(held);
    EXPECT_LT(secondsUntilTheShopServes(port, 30), 30) << readLog();
    int status = 0;
    EXPECT_EQ(::waitpid(run, &status, WNOHANG), 0) << "the run ended\n" << readLog();
    EXPECT_EQ(readLog().find("quellon run: the application server (process"), std::string::npos) << readLog();
    std::set<pid_t> started = processesOfTheRun();
    started.erase(run);
    EXPECT_LE(interrupt(run), 3.0);
    expectAllEnded(started);
}

TEST(QuellonRun, TheDemoErpSurvivesBetweenRunsUnlessAskedFresh) {
    const fs::path db = fs::path(QUELLON_BUILD_DIR) / "demo-run" / "erp" / "demo.db";
    const std::string erpstore = std::string(QUELLON_BUILD_DIR) + "/bin/erpstore";
    const std::string users = erpstore + " dump " + db.string() + " 'Demo Company' 50000 1";
    // Each run is stopped as soon as it has said what it serves.
    auto runOnce = [&](const char* flag) {
        const pid_t run = startRun(freePort(), flag);
        std::string log;
        for (int i = 0; i < 600 && log.find("Ctrl-C stops it.") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            log = readLog();
        }
        EXPECT_LE(interrupt(run), 3.0);
        return log;
    };
    std::string log = runOnce("--fresh-data");
    EXPECT_NE(log.find("The demo ERP (built afresh): " + db.string()), std::string::npos) << log;
    EXPECT_NE(log.find("./quellon run --fresh-data starts it afresh"), std::string::npos) << log;

    // What a run wrote into the ERP is there in the next one.
    const fs::path row = fs::path(QUELLON_BUILD_DIR) / "50000-run-test-user.tsv";
    std::ofstream(row) << "1\t2\nsurvivor\tx\n";
    shell(erpstore + " load " + db.string() + " 'Demo Company' " + row.string());
    ASSERT_NE(shell(users).find("survivor"), std::string::npos);
    log = runOnce("");
    EXPECT_NE(log.find("The demo ERP (kept from the last run): " + db.string()), std::string::npos) << log;
    EXPECT_NE(shell(users).find("survivor"), std::string::npos) << "the ERP was rebuilt";

    // Asked for, a fresh one.
    log = runOnce("--fresh-data");
    EXPECT_NE(log.find("(built afresh)"), std::string::npos) << log;
    EXPECT_EQ(shell(users).find("survivor"), std::string::npos);
    EXPECT_NE(shell(users).find("jdoe"), std::string::npos);
    fs::remove(row);
}
