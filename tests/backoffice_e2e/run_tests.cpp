// `./quellon run` on this build: the start page, both applications, and a
// Ctrl-C that leaves none of the processes it started behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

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

}  // namespace

TEST(QuellonRun, ServesBothApplicationsAndCtrlCStopsEverythingItStarted) {
    const int port = freePort();
    pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        // A terminal's Ctrl-C reaches the whole foreground group: this one.
        ::setpgid(0, 0);
        ::setenv("QUELLON_BUILD", QUELLON_BUILD_DIR, 1);
        ::setenv("QUELLON_NO_BUILD", "1", 1);
        ::setenv("QUELLON_PORT", std::to_string(port).c_str(), 1);
        std::string log = std::string(QUELLON_BUILD_DIR) + "/quellon-run-test.log";
        std::freopen(log.c_str(), "w", stdout);
        std::freopen(log.c_str(), "a", stderr);
        ::execl("/bin/bash", "bash", QUELLON_SOURCE_DIR "/quellon", "run", static_cast<char*>(nullptr));
        ::_exit(127);
    }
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
    // The run's initialization file holds the ERP password: its user's alone.
    fs::perms p = fs::status(fs::path(QUELLON_BUILD_DIR) / "demo-run" / "backoffice.ini").permissions();
    EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    std::set<pid_t> started = processesOfTheRun();
    started.erase(run);
    // The servers, the connector pool and its connectors at least.
    EXPECT_GE(started.size(), 4u);
    ::kill(-run, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    std::set<pid_t> left;
    for (int i = 0; i < 50; ++i) {
        left.clear();
        for (pid_t pid : started)
            if (alive(pid)) left.insert(pid);
        if (left.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes left, the first " << *left.begin();
    for (pid_t pid : left) ::kill(pid, SIGKILL);
}
