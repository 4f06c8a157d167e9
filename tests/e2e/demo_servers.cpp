/*
 * Runs the demo's application server and web host as child processes in a temporary folder of
 * their own, and removes both when the test ends. The constructor prepares the folder, lets the
 * test change the settings, then starts the application server and after it the web host, whose
 * first output line gives the port. Each start waits for a marker line in the child's output, and
 * a background thread reads the rest. A process id of -1 means not running, which the stopping
 * functions rely on. The folder reaches the children through environment variables of the whole
 * test process, so two sets of servers should not overlap.
 */
#include "tests/e2e/demo_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts a program with one of its output streams (1 or 2) on outFd.
pid_t spawn(const std::vector<std::string>& argv, int outFd, int stream) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (outFd >= 0) dup2(outFd, stream);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv takes a full path and returns only on failure; the child then ends with 127
        // without running the test program's exit handlers.
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Starts a program and waits (at most 10 s a byte) for the first whole line of
// one of its output streams that holds `marker`; the rest of that stream goes to
// the file `rest` (appended), or is discarded without one.
pid_t spawnAndWaitFor(const std::vector<std::string>& argv, int stream, const std::string& marker, std::string& line,
                      const fs::path& rest = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = spawn(argv, fds[1], stream);
    // With the parent's copy of the write end closed, reading ends as soon as the program exits.
    // Otherwise a program that fails at once would cost the full 10 s.
    close(fds[1]);
    char c;
    pollfd p{fds[0], POLLIN, 0};
    // Reads whole lines until one holds the marker.
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1) {
        // Reading byte by byte leaves everything after the marker line in the pipe for the thread
        // below. On a timeout or early exit the line holds only an unfinished rest, so callers
        // must check it.
        if (c != '\n') {
            line.push_back(c);
        } else if (line.find(marker) != std::string::npos) {
            break;
        } else {
            line.clear();
        }
    }
    // Keep draining in the background so that the program never blocks on a full pipe.
    std::thread([fd = fds[0], rest] {
        // The thread outlives this call, so it owns copies of the descriptor and path. It ends
        // when the program closes its stream. Appending keeps the output from before a restart,
        // and flushing each piece lets a test read it at once.
        std::ofstream out;
        if (!rest.empty()) out.open(rest, std::ios::app);
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            if (out.is_open()) out.write(buf, n).flush();
        close(fd);
    }).detach();
    return pid;
}

void stop(pid_t pid) {
    // Guards against -1, which kill would take as every process it may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Allows 100 times 50 ms, about 5 s, for an orderly end before SIGKILL. Either way the child
    // is reaped.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

void setIniValue(const fs::path& file, const std::string& section, const std::string& name, const std::string& value) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto isHeader = [](const std::string& line) { return line.size() > 1 && line.front() == '[' && line.back() == ']'; };
    // Cuts at the first equals sign and trims blanks, so " Name = x" gives "Name".
    auto keyOf = [](const std::string& line) {
        std::string key = line.substr(0, line.find('='));
        key.erase(key.find_last_not_of(" \t") + 1);
        key.erase(0, key.find_first_not_of(" \t"));
        return key;
    };
    std::string header = "[" + section + "]";
    size_t i = std::find(lines.begin(), lines.end(), header) - lines.begin();
    // For a missing section the header is appended and the ++i below lands on the new end, where
    // the line is then inserted.
    if (i == lines.size()) lines.push_back(header);
    for (++i; i < lines.size() && !isHeader(lines[i]); ++i)
        if (lines[i].find('=') != std::string::npos && keyOf(lines[i]) == name) break;
    std::string line = name + "=" + value;
    // Replaces an existing entry in place; otherwise the line goes before the next header or at
    // the end. With [A], x=1, [B], setting y in A stops at index 2 and puts y before [B].
    if (i < lines.size() && !isHeader(lines[i])) lines[i] = line;
    else lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), line);
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& l : lines) out << l << "\n";
}

DemoServers::DemoServers(const std::string& name, bool allowDebug, int loadDelayMs, const Configure& configure) {
    fs::path build = QUELLON_BUILD_DIR;
    // The process id keeps test programs running side by side apart.
    run_ = fs::temp_directory_path() / ("quellon-e2e-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(run_);
    fs::create_directories(run_ / "runtime");
    chmod((run_ / "runtime").c_str(), 0700);
    // Set before anything starts, because children take over the environment as it is at that
    // moment.
    setenv("QUELLON_RUNTIME_DIR", (run_ / "runtime").c_str(), 1);
    setenv("QUELLON_ALLOW_DEBUG", allowDebug ? "yes" : "no", 1);
    std::string prepare = std::string(QUELLON_SOURCE_DIR) + "/demo/prepare.sh '" + run_.string() + "' '" + build.string() + "' 0";
    if (std::system(prepare.c_str()) != 0) throw std::runtime_error("demo/prepare.sh failed");
    if (loadDelayMs > 0) std::ofstream(run_ / "appserver.conf", std::ios::app) << "LoadDelayMs=" << loadDelayMs << "\n";
    // Runs after prepare.sh has written the files and before the servers start, so changed
    // settings take effect.
    if (configure) configure(run_);

    // A constructor that throws runs no destructor: what started must be stopped
    // here, or a failed start leaves servers, pools and connectors running.
    try {
        startAppServer();
        // The web host tells its port on its first line.
        std::string line;
        webPid_ = spawnAndWaitFor({(build / "bin/quellon-webhost").string(), "--config", (run_ / "webhost.conf").string()},
                                  1, "listening", line);
        // The port is the number after the last colon: a line ending in ":8123" gives 8123.
        size_t colon = line.rfind(':');
        if (colon == std::string::npos) throw std::runtime_error("the web host did not start: " + line);
        port_ = std::atoi(line.c_str() + colon + 1);
    } catch (...) {
        release();
        throw;
    }
}

void DemoServers::startAppServer() {
    // The application server has registered itself once it says it serves.
    std::string appLine;
    appPid_ = spawnAndWaitFor({(fs::path(QUELLON_BUILD_DIR) / "bin/quellon-appserver").string(), (run_ / "appserver.conf").string()},
                              2, "serving", appLine, run_ / "appserver.stderr");
    // The process id is already stored when this throws, so release() can still stop a server that
    // hangs while starting.
    if (appLine.find("serving") == std::string::npos) throw std::runtime_error("the application server did not start");
}

// The old process has ended before the new one starts. The web host keeps running on the same
// port.
void DemoServers::restartAppServer() {
    stop(appPid_);
    startAppServer();
}

// Gives the server no chance to clean up, as in a crash. The id is reset so that a later stop does
// nothing.
void DemoServers::killAppServer() {
    if (appPid_ <= 0) return;
    kill(appPid_, SIGKILL);
    waitpid(appPid_, nullptr, 0);
    appPid_ = -1;
}

void DemoServers::stopAppServer() {
    stop(appPid_);
    appPid_ = -1;
}

// Returns the exit code, or -1 when the host wasn't running or was ended by a signal.
int DemoServers::stopWebHost() {
    if (webPid_ <= 0) return -1;
    kill(webPid_, SIGTERM);
    int status = 0;
    waitpid(webPid_, &status, 0);
    webPid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Holds only what came after the "serving" line, of every start in this run.
std::string DemoServers::appServerErrors() const {
    std::ifstream in(run_ / "appserver.stderr");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Matches the program file and the run's own QUELLON_ERP_DIR, so processes of other test runs are
// left out.
std::set<pid_t> DemoServers::processesOf(const std::string& program) const {
    std::set<pid_t> pids;
    const std::string wanted = "QUELLON_ERP_DIR=" + (run_ / "erp").string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        // A process that has just ended or may not be read gives an empty path and is skipped.
        if (fs::read_symlink(entry.path() / "exe", ec) != fs::path(QUELLON_BUILD_DIR) / "bin" / program) continue;
        std::ifstream env(entry.path() / "environ");
        std::string var;
        // Entries in environ are separated by zero bytes, not line breaks.
        while (std::getline(env, var, '\0'))
            if (var == wanted) pids.insert(std::stoi(name));
    }
    return pids;
}

HeldConnectors::HeldConnectors(const DemoServers& demo) : pids_(demo.connectorProcesses()) {
    // Freezes the connectors found at construction; ones started later run on.
    for (pid_t pid : pids_) kill(pid, SIGSTOP);
}

void HeldConnectors::release() {
    for (pid_t pid : pids_) kill(pid, SIGCONT);
    // Emptying the set makes a second release do nothing.
    pids_.clear();
}

DemoServers::~DemoServers() { release(); }

// Serves both the destructor and a failed constructor, so either process may be missing. Errors
// while removing the folder are ignored, since a destructor must not throw.
void DemoServers::release() {
    stop(webPid_);
    stop(appPid_);
    webPid_ = appPid_ = -1;
    unsetenv("QUELLON_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(run_, ec);
}
