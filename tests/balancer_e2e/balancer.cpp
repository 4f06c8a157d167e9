/*
 * Runs a real HAProxy as a child process and questions it over its admin socket. The constructor
 * writes the configuration, opens the listening port itself, hands it to the child as descriptor
 * 3, and returns only once the admin socket answers. After that command() makes a new connection
 * for each call, state() picks one pair's status out of the answer, and waitForState() polls
 * state().
 */
#include "tests/balancer_e2e/balancer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A listening socket on 127.0.0.1 at a port the system chose.
int listenOnFreePort(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0, left by the zeroed address, makes bind pick a free one, which getsockname reads
    // back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no listening socket for the balancer");
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

std::string Balancer::configuration(const std::string& bind, const std::string& adminSocket,
                                    const std::vector<BalancedPair>& pairs) {
    std::ostringstream c;
    // With checks every 1000 ms, two failures in a row take a pair down after about two seconds;
    // the retries and the redispatch carry its users until then.
    c << "global\n"
         "    maxconn 4096\n"
         "    stats socket " << adminSocket << " mode 600 level admin\n"
         "\n"
         "defaults\n"
         "    mode http\n"
         "    # A retry waits this long (a second at most) before it tries again: a dead\n"
         "    # pair's users reach the other pair that much sooner.\n"
         "    timeout connect 250ms\n"
         "    timeout client 90s\n"
         "    timeout server 90s\n"
         "    # The client's address for the web hosts, which trust it from this balancer only.\n"
         "    option forwardfor\n"
         "    # A request that a dead pair never answered goes to another pair, where\n"
         "    # its SID names no session: the user gets a new one, never an error page.\n"
         "    retries 2\n"
         "    option redispatch 1\n"
         "    retry-on conn-failure empty-response\n"
         "\n"
         "frontend quellon\n"
         "    bind " << bind << "\n"
         "    # The host the browser addressed, which the web hosts compare a form's origin with.\n"
         "    http-request set-header X-Forwarded-Host %[req.hdr(host)]\n"
         "    default_backend pairs\n"
         "\n"
         "backend pairs\n"
         "    balance roundrobin\n"
         "    # A session lives in one application server: it stays on the pair that made it,\n"
         "    # also under the new ID that a login or logout gives it (the answer's cookie).\n"
         "    stick-table type string len 32 size 1m expire 8h\n"
         "    stick on req.cook(SID)\n"
         "    stick store-response res.cook(SID)\n"
         "    # The pairs get the server's name as Host, as many proxies send one of their own.\n"
         "    http-send-name-header Host\n"
         "    option httpchk GET /quellon/static/start.html\n"
         "    http-check expect status 200\n"
         "    default-server check inter " << checkIntervalMs << "ms fall " << checksToFall << " rise 2 source "
      << address << "\n"
         "    # Which pair answered, for the test's eyes.\n"
         "    http-response set-header X-Quellon-Pair %[srv_name]\n";
    for (const BalancedPair& p : pairs) c << "    server " << p.name << " 127.0.0.1:" << p.port << "\n";
    return c.str();
}

Balancer::Balancer(const fs::path& dir, const std::vector<BalancedPair>& pairs) : socket_(dir / "haproxy.sock") {
    fs::create_directories(dir);
    const fs::path config = dir / "haproxy.cfg";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // fork.
    std::ofstream(config) << configuration("fd@3", socket_.string(), pairs);
    int listener = listenOnFreePort(port_);
    const std::string log = (dir / "haproxy.log").string();
    pid_ = fork();
    if (pid_ == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        dup2(listener, 3);  // dup2 leaves fd 3 open across exec
        // -db keeps HAProxy in the foreground, so pid_ is the process that stop() has to end.
        execl("/usr/sbin/haproxy", "haproxy", "-db", "-f", config.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the exit handlers copied from the test
        // process.
        _exit(127);
    }
    ::close(listener);
    // Ready once its admin socket answers.
    for (int i = 0; i < 100; ++i) {
        // command() gives an empty string until the socket exists. 100 tries 50 ms apart allow
        // about five seconds.
        if (command("show info").find("Name: HAProxy") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(log);
    std::stringstream said;
    said << in.rdbuf();
    // No destructor runs for a constructor that throws, so the child is ended here.
    stop();
    throw std::runtime_error("HAProxy did not start: " + said.str());
}

Balancer::~Balancer() { stop(); }

void Balancer::stop() {
    // kill() with 0 or -1 would signal a whole group of processes, not one child. The -1 set below
    // makes a second call do nothing.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// An empty answer can also mean that the socket was out of reach or the write fell short.
std::string Balancer::command(const std::string& line) const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket_.c_str(), sizeof a.sun_path - 1);
    std::string answer;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string text = line + "\n";
        if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
            char buf[4096];
            // HAProxy closes the connection after its answer, so the end of input ends the loop.
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
        }
    }
    if (fd >= 0) ::close(fd);
    return answer;
}

std::string Balancer::state(const std::string& pair) const {
    // "show stat" is CSV: pxname,svname,…; the 18th column is the status.
    std::istringstream rows(command("show stat"));
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> cells;
        std::istringstream in(row);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        // pairs is the backend's name in configuration(). The size comes first, as the blank last
        // row has no cells to read.
        if (cells.size() > 17 && cells[0] == "pairs" && cells[1] == pair) return cells[17];
    }
    return "";
}

bool Balancer::waitForState(const std::string& pair, const std::string& wanted, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        // The match is exact: "UP 1/2" is not "UP", and the empty string for an unknown pair keeps
        // the loop going until the timeout.
        if (state(pair) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
