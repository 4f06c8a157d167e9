#include "platform/rpc/activator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/automation/factory.h"
#include "platform/rpc/class_factory.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/endpoint.h"
#include "platform/rpc/runtime_dir.h"

namespace quellon::rpc {
namespace {

// How long a starting server may take to hand out its first object.
constexpr std::chrono::milliseconds startTimeout{30000};
// How long a server that did not answer in time may take to be gone once it is ended.
constexpr std::chrono::milliseconds endWait{2000};

[[noreturn]] void execFailure(const std::string& clsid, const std::string& program, const std::string& why) {
    throw AutomationError(CO_E_SERVER_EXEC_FAILURE, "The local server " + program + " of class " + clsid + " " + why);
}

struct Spawned {
    int fd;
    int32_t pid;
};

// Starts the program so that it belongs to nobody here (no zombie to reap):
// an intermediate child starts it, tells its process id and ends at once.
Spawned spawnServer(const std::string& clsid, const std::string& program) {
    if (::access(program.c_str(), X_OK) != 0) execFailure(clsid, program, std::string("cannot be run: ") + std::strerror(errno));
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        execFailure(clsid, program, std::string("cannot be given a connection: ") + std::strerror(errno));
    std::string fdText = std::to_string(sv[1]);
    std::string embedding = "-Embedding";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), embedding.data(), fdText.data(), nullptr};

    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0) {
        int err = errno;
        ::close(sv[0]);
        ::close(sv[1]);
        execFailure(clsid, program, std::string("cannot be started: ") + std::strerror(err));
    }
    pid_t mid = ::fork();
    if (mid == 0) {
        pid_t server = ::fork();
        if (server > 0) {
            [[maybe_unused]] ssize_t n = ::write(told[1], &server, sizeof server);
        }
        if (server == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::fcntl(sv[1], F_SETFD, 0);  // the one descriptor the server inherits
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::_exit(server < 0 ? 1 : 0);
    }
    int err = errno;
    ::close(sv[1]);
    ::close(told[1]);
    pid_t server = 0;
    if (mid < 0 || ::read(told[0], &server, sizeof server) != static_cast<ssize_t>(sizeof server)) server = 0;
    ::close(told[0]);
    if (mid < 0) {
        ::close(sv[0]);
        execFailure(clsid, program, std::string("cannot be started: ") + std::strerror(err));
    }
    int status = 0;
    while (::waitpid(mid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(sv[0]);
        execFailure(clsid, program, "cannot be started: fork failed");
    }
    return {sv[0], static_cast<int32_t>(server)};
}

Ref<Object> createThrough(const std::shared_ptr<Connection>& conn, const std::string& clsid) {
    Ref<Object> root = conn->rootProxy();
    std::optional<std::chrono::milliseconds> limit = replyTimeout();
    ReplyTimeout bound(limit && *limit < startTimeout ? *limit : startTimeout);
    Variant args[1] = {Variant(clsid)};
    return root->invoke(createDispId, Method, args).toObject();
}

}  // namespace

Ref<Object> activateLocalServer(const std::string& clsid, const std::string& program) {
    // A running multi-use server of the class.
    int fd = connectEndpoint(classSocketPath(clsid));
    if (fd >= 0) {
        try {
            return createThrough(Connection::start(fd, Connection::Role::Initiator, nullptr, program), clsid);
        } catch (const AutomationError& e) {
            // It was ending just then: start a new one.
            if (e.code() != RPC_E_DISCONNECTED) throw;
        }
    }
    // A server that could not be asked for its object in time is not started at all.
    if (std::optional<std::chrono::milliseconds> left = replyTimeout(); left && left->count() <= 0)
        execFailure(clsid, program, "was not started: no time was left");
    Spawned spawned = spawnServer(clsid, program);
    auto conn = Connection::start(spawned.fd, Connection::Role::Initiator, nullptr, program, spawned.pid);
    try {
        return createThrough(conn, clsid);
    } catch (const AutomationError& e) {
        if (e.code() == RPC_E_DISCONNECTED) execFailure(clsid, program, "ended before it served the class");
        // Nothing that was started for the caller runs on after it has given up.
        if (e.code() == RPC_E_TIMEOUT)
            execFailure(clsid, program, conn->endPeer(endWait) ? "did not answer in time, and was ended"
                                                               : "did not answer in time, and could not be ended");
        throw;
    }
}

namespace {
// createObject starts local servers in every process that links the platform.
[[maybe_unused]] const bool activatorInstalled = (setLocalServerActivator(&activateLocalServer), true);
}  // namespace

}  // namespace quellon::rpc
