#include "tests/e2e/demo_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

pid_t spawn(const std::vector<std::string>& argv, int stdoutFd) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (stdoutFd >= 0) dup2(stdoutFd, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

DemoServers::DemoServers(const std::string& name, bool allowDebug, int loadDelayMs) {
    fs::path build = QUELLON_BUILD_DIR;
    run_ = fs::temp_directory_path() / ("quellon-e2e-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(run_);
    fs::create_directories(run_ / "runtime");
    chmod((run_ / "runtime").c_str(), 0700);
    setenv("QUELLON_RUNTIME_DIR", (run_ / "runtime").c_str(), 1);
    setenv("QUELLON_ALLOW_DEBUG", allowDebug ? "yes" : "no", 1);
    std::string prepare = std::string(QUELLON_SOURCE_DIR) + "/demo/prepare.sh '" + run_.string() + "' '" + build.string() + "' 0";
    if (std::system(prepare.c_str()) != 0) throw std::runtime_error("demo/prepare.sh failed");
    if (loadDelayMs > 0) std::ofstream(run_ / "appserver.conf", std::ios::app) << "LoadDelayMs=" << loadDelayMs << "\n";

    appPid_ = spawn({(build / "bin/quellon-appserver").string(), (run_ / "appserver.conf").string()}, -1);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    webPid_ = spawn({(build / "bin/quellon-webhost").string(), "--config", (run_ / "webhost.conf").string()}, pipeFds[1]);
    close(pipeFds[1]);
    // The web host tells its port on its first line.
    std::string line;
    char c;
    pollfd p{pipeFds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1) line.push_back(c);
    close(pipeFds[0]);
    size_t colon = line.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("the web host did not start: " + line);
    port_ = std::atoi(line.c_str() + colon + 1);
}

int DemoServers::stopWebHost() {
    if (webPid_ <= 0) return -1;
    kill(webPid_, SIGTERM);
    int status = 0;
    waitpid(webPid_, &status, 0);
    webPid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DemoServers::~DemoServers() {
    stop(webPid_);
    stop(appPid_);
    unsetenv("QUELLON_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(run_, ec);
}
