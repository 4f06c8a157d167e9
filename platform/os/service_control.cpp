/*
 * Registers, queries, starts and stops background services by name. The registry entry says how to
 * start a service, while its state comes from a lock file: the running program holds an exclusive
 * flock and writes its state and pid there, and the query side probes the lock and reads that
 * text. Starting and stopping go through systemctl when the entry names a unit and the user's
 * manager answers, otherwise through a detached process and SIGTERM. The waiting variants poll the
 * same state.
 */
#include "platform/os/service_control.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/rpc/runtime_dir.h"

extern char** environ;

namespace quellon::os {
namespace {

std::string keyOf(std::string_view name) { return "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\" + std::string(name); }

std::string lockPath(std::string_view name) {
    return (rpc::runtimeSubdir("services") / (rpc::socketNameFor(name) + ".lock")).string();
}

// What the holder of a service's lock wrote: its state and process.
struct Holder {
    int state = ServiceStopped;
    pid_t pid = 0;
};

Holder holderOf(std::string_view name) {
    Holder h;
    int fd = ::open(lockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return h;
    // The shared lock is refused while a program holds the exclusive one, so getting it means
    // stopped, whatever text an earlier run left in the file. LOCK_NB keeps a query from waiting
    // until the program ends.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::close(fd);  // nobody holds it: the program is not running
        return h;
    }
    char buf[64] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    ::close(fd);
    int state = 0, pid = 0;
    // A holder that has not written yet has only just started.
    h.state = ServiceStartPending;
    // Text that does not parse, or a state outside 1 to 4, leaves the holder at start pending with
    // pid 0.
    if (n > 0 && std::sscanf(buf, "%d %d", &state, &pid) == 2 && state >= ServiceStopped && state <= ServiceRunning) {
        h.state = state;
        h.pid = pid;
    }
    return h;
}

// Splits at blanks and tabs outside double quotes. The quotes are dropped and cannot be escaped,
// and one left open runs to the end of the line. The flag any records that an argument has begun,
// even an empty one: "/opt/my app/x" "" -v gives three arguments, the second of them empty.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) args.push_back(std::move(current));
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) args.push_back(std::move(current));
    return args;
}

// Runs a program found on PATH with its output discarded; its exit status, -1 when it could not run.
int runQuietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit status, so it counts as -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command's output does not matter, only whether the user's manager answers. An entry without
// a unit never runs it.
bool systemdDrives(const ServiceEntry& e) {
    return !e.systemdUnit.empty() && runQuietly({"systemctl", "--user", "show-environment"}) == 0;
}

// Starts the command line in a session of its own, not a child of the caller.
void launchDetached(const std::vector<std::string>& argv) {
    // The argument vector is built before the fork: in a process with several threads the child
    // must not allocate, as another thread may have held the allocator's lock at that moment.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t first = ::fork();
    if (first == 0) {
        ::setsid();
        if (::fork() == 0) {
            int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
            // Descriptors that were not opened close-on-exec would otherwise stay open in the
            // service for as long as it runs.
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    // Reaps the first child, which ends right after its own fork. An exec that fails is not
    // reported here; startServiceAndWait sees it as a service that stays stopped until the limit.
    if (first > 0)
        while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
        }
}

using namespace std::chrono_literals;

// Polls every 50 ms while the predicate holds. The state is asked before the clock is read, so
// even a limit of 0 gets one query.
template <class Pred>
bool waitWhile(std::string_view name, std::chrono::milliseconds limit, Pred pending) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (pending(queryService(name))) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

}  // namespace

void installService(std::string_view name, const ServiceEntry& entry) {
    registry::Registry::system().update([&](registry::Key& root) {
        registry::Key& k = registry::makeKey(root, keyOf(name));
        k.values["DisplayName"] = entry.displayName;
        k.values["ImagePath"] = entry.commandLine;
        // Erased, not stored empty, so that installing over an entry that had a unit leaves no old
        // unit behind.
        if (entry.systemdUnit.empty()) k.values.erase("SystemdUnit");
        else k.values["SystemdUnit"] = entry.systemdUnit;
    });
}

void removeService(std::string_view name) { registry::Registry::system().deleteKey(keyOf(name)); }

std::optional<ServiceEntry> serviceEntry(std::string_view name) {
    auto& reg = registry::Registry::system();
    std::string key = keyOf(name);
    auto command = reg.text(key, "ImagePath");
    // ImagePath alone decides whether the service exists; a missing DisplayName or SystemdUnit
    // reads as empty.
    if (!command) return std::nullopt;
    return ServiceEntry{reg.text(key, "DisplayName").value_or(""), *command, reg.text(key, "SystemdUnit").value_or("")};
}

ServiceStatus queryService(std::string_view name) {
    if (!serviceEntry(name)) return {errorServiceDoesNotExist, 0};
    return {0, holderOf(name).state};
}

std::optional<std::string> serviceDisplayName(std::string_view name) {
    auto e = serviceEntry(name);
    if (!e) return std::nullopt;
    return e->displayName;
}

int startService(std::string_view name) {
    auto e = serviceEntry(name);
    if (!e) return errorServiceDoesNotExist;
    // Stop pending counts as running here as well: a new start has to wait until the old process
    // has let go of the lock.
    if (holderOf(name).state != ServiceStopped) return errorServiceAlreadyRunning;
    // With --no-block systemctl returns once the job is queued, so 0 means that the start was
    // accepted, not that the service is up.
    if (systemdDrives(*e)) return runQuietly({"systemctl", "--user", "start", "--no-block", e->systemdUnit}) == 0 ? 0 : errorServiceRequestTimeout;
    std::vector<std::string> argv = splitCommandLine(e->commandLine);
    // Neither this check nor the execv in launchDetached searches PATH, so the command line must
    // begin with a path to the program, not a bare command name.
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0) return errorFileNotFound;
    launchDetached(argv);
    return 0;
}

int stopService(std::string_view name) {
    auto e = serviceEntry(name);
    if (!e) return errorServiceDoesNotExist;
    Holder h = holderOf(name);
    if (h.state == ServiceStopped) return errorServiceNotActive;
    if (systemdDrives(*e)) return runQuietly({"systemctl", "--user", "stop", "--no-block", e->systemdUnit}) == 0 ? 0 : errorServiceRequestTimeout;
    // A pid of 0 would make kill signal the caller's own process group, and a negative one other
    // processes, so a holder whose pid is not known is not signalled.
    if (h.pid <= 0 || ::kill(h.pid, SIGTERM) != 0) return errorServiceNotActive;
    return 0;
}

int startServiceAndWait(std::string_view name, std::chrono::milliseconds limit) {
    int rc = startService(name);
    if (rc != 0) return rc;
    // The program is up once it holds its lock; then it is start pending until ready.
    bool up = waitWhile(name, limit, [](const ServiceStatus& s) { return s.error == 0 && s.state == ServiceStopped; });
    bool ready = up && waitWhile(name, limit, [](const ServiceStatus& s) { return s.error == 0 && s.state == ServiceStartPending; });
    return ready ? 0 : errorServiceRequestTimeout;
}

int stopServiceAndWait(std::string_view name, std::chrono::milliseconds limit) {
    int rc = stopService(name);
    if (rc != 0) return rc;
    // Stop pending still counts as up, so the wait lasts until the holder writes stopped or its
    // lock is gone.
    bool down = waitWhile(name, limit, [](const ServiceStatus& s) { return s.error == 0 && s.state != ServiceStopped; });
    return down ? 0 : errorServiceRequestTimeout;
}

ServiceLock::ServiceLock(std::string_view name) {
    int fd = ::open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The kernel drops the lock when the process ends, even by a crash, so no cleanup is needed
    // before the next start. O_CLOEXEC keeps programs that the service executes from holding it
    // on.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    setState(ServiceStartPending);
}

ServiceLock::~ServiceLock() {
    if (fd_ < 0) return;
    setState(ServiceStopped);
    ::close(fd_);
}

void ServiceLock::setState(ServiceState state) {
    if (fd_ < 0) return;
    char buf[32];
    // Fixed width, so a reader never sees a shorter text mixed with a longer one.
    int n = std::snprintf(buf, sizeof buf, "%d %10d\n", static_cast<int>(state), static_cast<int>(::getpid()));
    [[maybe_unused]] ssize_t w = ::pwrite(fd_, buf, static_cast<size_t>(n), 0);
}

}  // namespace quellon::os
