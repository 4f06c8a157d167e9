#include "outside/supervisor/supervisor.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/service_notify.h"
#include "platform/rpc/runtime_dir.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A server that served this long begins a new series of failures.
constexpr auto quickLife = 10s;
// The failure in a row within quickLife of its start that leaves the server down.
constexpr int mostFailures = 5;
constexpr auto firstPause = 250ms;
// From the start to "READY=1", and from "STOPPING=1" to the end: a service manager's usual bounds.
constexpr auto startBound = 90s;
constexpr auto stopBound = 30s;
// A supervisor asked to end gives its server this long to stop as it stops, then ends it.
constexpr auto endGrace = 2s;
// A process that SIGKILL ends is gone at once unless the kernel holds it (a disk that hangs).
constexpr auto killWait = 5s;

void say(FILE* to, const std::string& line) {
    std::fprintf(to, "quellon run: %s\n", line.c_str());
    std::fflush(to);
}

std::string seconds(std::chrono::milliseconds span) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld s", static_cast<long long>(span.count() / 1000),
                  static_cast<long long>(span.count() % 1000 / 10));
    return text;
}

std::string wholeSeconds(std::chrono::milliseconds span) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) + " s";
}

int milliseconds(Clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30));
}

// What the supervisor waits on besides its server: SIGTERM, and the run's lifeline (an inherited
// pipe whose writing end the run's shell alone holds: it ends when that shell does).
struct Asked {
    int signals = -1;
    int lifeline = -1;

    // Whether the supervisor is to end: asked (SIGTERM), or the run's shell is gone. Waits up to `wait`.
    bool toEnd(std::chrono::milliseconds wait) const {
        pollfd watched[2] = {{signals, POLLIN, 0}, {lifeline, POLLIN, 0}};
        int n;
        do n = ::poll(watched, lifeline >= 0 ? 2 : 1, static_cast<int>(wait.count()));
        while (n < 0 && errno == EINTR);
        return n > 0;
    }
};

Asked takeSignals() {
    Asked asked;
    // Ctrl-C and a closed terminal's SIGHUP are the run's shell's to hear, which then asks (SIGTERM);
    // a terminal gone leaves writes to it failing, which end nothing.
    for (int sig : {SIGINT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_IGN);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
    asked.signals = ::signalfd(-1, &term, SFD_CLOEXEC);
    if (const char* named = std::getenv("QUELLON_LIFELINE")) asked.lifeline = std::atoi(named);
    return asked;
}

// A server started: its process, held by a descriptor that becomes readable when it ends.
struct Started {
    pid_t pid = -1;
    int held = -1;
};

// Forks and runs the server in a session of its own (so that it leads a process group of its own,
// which it ends as it ends), as a service manager starts it: signals as a new program has them,
// the manager's socket and bound in its environment. The kernel kills it if the supervisor dies,
// even stopped: nothing of a run killed outright holds its port.
Started start(const Supervision& s, const std::string& notify) {
    std::vector<char*> argv;
    for (const std::string& a : s.command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string usec = std::to_string(std::chrono::microseconds(s.watchdog).count());
    const pid_t supervisor = ::getpid();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != supervisor) ::_exit(1);  // died before the line above
        for (int sig : {SIGINT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setenv("NOTIFY_SOCKET", notify.c_str(), 1);
        ::setenv("WATCHDOG_USEC", usec.c_str(), 1);
        ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "quellon run: cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    if (pid < 0) return {};
    return {pid, quellon::os::holdProcess(pid)};
}

// Whether the held process ended within wait.
bool endsWithin(const Started& server, Clock::duration wait) {
    std::vector<int> held{server.held};
    quellon::os::awaitGone(held, Clock::now() + wait);
    return held.empty();
}

// The server's process group, the server with what it started (its pools and their connectors):
// killed at once, stopped processes too. Only while the server is not yet reaped, so that its
// number (the group's) is still its own.
void killGroup(const Started& server) { ::kill(-server.pid, SIGKILL); }

// Reaps the ended server, after ending what is left of its group; how it ended ("exit code 1",
// "killed by SIGKILL"), empty for exit code 0.
std::string reap(const Started& server) {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(server.pid), &info, WEXITED | WNOWAIT);
    killGroup(server);
    ::waitpid(server.pid, nullptr, 0);
    ::close(server.held);
    if (info.si_code == CLD_EXITED)
        return info.si_status == 0 ? std::string() : "exit code " + std::to_string(info.si_status);
    const char* name = ::sigabbrev_np(info.si_status);
    return std::string("killed by SIG") + (name ? name : std::to_string(info.si_status).c_str());
}

// Asked to end: the server stops as it stops when asked, or is ended.
void endServer(const Started& server) {
    ::kill(server.pid, SIGTERM);
    if (!endsWithin(server, endGrace)) {
        killGroup(server);
        endsWithin(server, killWait);
    }
    reap(server);
}

enum class Outcome { Ended, AskedToEnd };

// Watches the running server until it ends, or the supervisor is asked to end (the server then
// ended too): a server that does not say in time that it serves, still serves, or has stopped is
// ended, and the run says so.
Outcome watch(const Supervision& s, const Started& server, const Asked& asked, quellon::os::NotifySocket& notify) {
    enum class Phase { Starting, Serving, Stopping, Killed } phase = Phase::Starting;
    Clock::time_point deadline = Clock::now() + startBound;
    const std::string who = s.what + " (process " + std::to_string(server.pid) + ")";
    for (;;) {
        pollfd watched[4] = {{server.held, POLLIN, 0}, {notify.fd(), POLLIN, 0}, {asked.signals, POLLIN, 0},
                             {asked.lifeline, POLLIN, 0}};
        const int timeout = phase == Phase::Killed ? -1 : milliseconds(deadline - Clock::now());
        const int n = ::poll(watched, asked.lifeline >= 0 ? 4 : 3, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (watched[2].revents || watched[3].revents) {
            endServer(server);
            return Outcome::AskedToEnd;
        }
        if (watched[0].revents) return Outcome::Ended;
        while (const auto message = notify.receive()) {
            // Only the server's own word counts, not that of a process it started.
            if (message->sender != server.pid || phase == Phase::Killed || phase == Phase::Stopping) continue;
            if (quellon::os::says(message->text, "STOPPING=1")) {
                phase = Phase::Stopping;
                deadline = Clock::now() + stopBound;
            } else if (quellon::os::says(message->text, "READY=1") ||
                       (phase == Phase::Serving && quellon::os::says(message->text, "WATCHDOG=1"))) {
                phase = Phase::Serving;
                deadline = Clock::now() + s.watchdog;
            }
        }
        if (phase == Phase::Killed || Clock::now() < deadline) continue;
        if (phase == Phase::Starting)
            say(stdout, who + " did not say within " + wholeSeconds(startBound) + " that it serves: it is ended and started again");
        else if (phase == Phase::Serving)
            say(stdout, who + " did not answer within " + wholeSeconds(s.watchdog) + ": it is ended and started again");
        else
            say(stdout, who + " did not end within " + wholeSeconds(stopBound) + " of its stop: it is ended");
        killGroup(server);
        phase = Phase::Killed;
    }
}

}  // namespace

int supervise(const Supervision& s) {
    // Out of the run's process group: a SIGKILL to that group leaves the supervisor to end its
    // server, stopped or not, with what the server started.
    ::setsid();
    const Asked asked = takeSignals();
    std::optional<quellon::os::NotifySocket> notify;
    try {
        notify.emplace(quellon::rpc::runtimeSubdir("supervisor") / (std::to_string(::getpid()) + ".notify"));
    } catch (const std::exception& e) {
        say(stderr, "cannot supervise " + s.what + ": " + e.what());
        return 1;
    }
    int failures = 0;
    pid_t ended = 0;
    for (;;) {
        // A run whose shell is gone starts nothing again.
        if (asked.toEnd(0ms)) return 0;
        const Clock::time_point began = Clock::now();
        const Started server = start(s, notify->path());
        if (server.pid < 0 || server.held < 0) {
            say(stderr, "cannot start " + s.what + ": " + std::strerror(errno));
            return 1;
        }
        if (ended) say(stdout, s.what + " runs again as process " + std::to_string(server.pid) + " in place of process " + std::to_string(ended));
        if (watch(s, server, asked, *notify) == Outcome::AskedToEnd) return 0;
        const std::string how = reap(server);
        const std::string who = s.what + " (process " + std::to_string(server.pid) + ")";
        if (how.empty()) {
            say(stdout, who + " was stopped; the run ends");
            return 0;
        }
        if (Clock::now() - began >= quickLife) failures = 0;
        if (++failures >= mostFailures) {
            say(stderr, who + " ended (" + how + "), the 5th time in a row within 10 s of its start; it is not started again and the run ends");
            return 1;
        }
        const std::chrono::milliseconds pause = firstPause * (1 << (failures - 1));
        say(stdout, who + " ended (" + how + "); starting it again in " + seconds(pause));
        ended = server.pid;
        if (asked.toEnd(pause)) return 0;
    }
}
