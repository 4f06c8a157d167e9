// `./quellon run` on this build: the start page, both applications, a Ctrl-C
// that ends the run within 3 s and leaves none of the processes it started
// behind, and a demo ERP that survives from one run to the next.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/e2e/http_client.h"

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

const std::string runLog = std::string(QUELLON_BUILD_DIR) + "/quellon-run-test.log";

// `./quellon run [flag]` in a process group of its own, its output in runLog.
pid_t startRun(int port, const char* flag) {
    pid_t run = ::fork();
    if (run == 0) {
        // A terminal's Ctrl-C reaches the whole foreground group: this one.
        ::setpgid(0, 0);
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
    std::set<pid_t> left;
    for (pid_t pid : started)
        if (alive(pid)) left.insert(pid);
    EXPECT_TRUE(left.empty()) << left.size() << " processes left, the first " << *left.begin();
    for (pid_t pid : left) ::kill(pid, SIGKILL);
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
