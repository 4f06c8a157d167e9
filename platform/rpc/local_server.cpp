#include "platform/rpc/local_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/automation/factory.h"
#include "platform/registry/registry.h"
#include "platform/rpc/class_factory.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/endpoint.h"
#include "platform/rpc/executor.h"
#include "platform/rpc/runtime_dir.h"

namespace quellon::rpc {
namespace {

enum class Mode { None, Register, Unregister, Embedding };

std::string switchName(std::string_view arg) {
    while (!arg.empty() && (arg.front() == '/' || arg.front() == '-')) arg.remove_prefix(1);
    std::string s(arg);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isNumber(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

std::chrono::milliseconds idleTimeoutOf(std::span<const ClassInfo* const> classes, std::chrono::milliseconds fallback) {
    if (classes.empty()) return fallback;
    try {
        auto v = registry::Registry::system().number("HKEY_CLASSES_ROOT\\CLSID\\" + classes.front()->clsid() + "\\LocalServer32",
                                                     "IdleTimeout");
        if (v) return std::chrono::milliseconds(*v);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quellon rpc: cannot read the idle time from the registry: %s\n", e.what());
    }
    return fallback;
}

bool objectsAlive(std::span<const ClassInfo* const> classes) {
    for (const ClassInfo* c : classes)
        if (c->liveObjects() > 0) return true;
    return false;
}

int serve(int fd, std::span<const ClassInfo* const> classes, const ServerOptions& options) {
    for (const ClassInfo* c : classes) registerClassObject(*c);
    const auto idle = idleTimeoutOf(classes, options.idleTimeout);
    Executor& executor = Executor::instance();
    if (options.threading == Threading::Single) executor.setSingleThreaded();
    const bool multiUse = options.use == ClassUse::MultiUse;
    const uint64_t started = executor.epoch();  // before any connection can bring a call

    std::vector<std::unique_ptr<Endpoint>> endpoints;
    if (multiUse) {
        for (const ClassInfo* c : classes) {
            try {
                endpoints.push_back(std::make_unique<Endpoint>(classSocketPath(c->clsid()), [classes](int client) {
                    Connection::start(client, Connection::Role::Acceptor, make<ClassFactory>(classes, false), "a client");
                }));
            } catch (const std::exception& e) {
                // Another server of the class runs already; this one serves its creator only.
                std::fprintf(stderr, "quellon rpc: class %s is not offered to others: %s\n", c->clsid().c_str(), e.what());
            }
        }
    }
    // Only now: once the creator has its object, another creation must find
    // the class offered instead of starting a second server.
    Connection::start(fd, Connection::Role::Acceptor, make<ClassFactory>(classes, !multiUse), "the creating process");

    using Clock = std::chrono::steady_clock;
    const auto recheck = std::clamp<std::chrono::milliseconds>(idle / 4, std::chrono::milliseconds(10), std::chrono::seconds(1));
    bool wasIdle = false;
    Clock::time_point idleSince;  // while wasIdle
    uint64_t seen = started;
    for (;;) {
        bool idleNow = Connection::exportedObjects() == 0 && executor.running() == 0 && !objectsAlive(classes);
        uint64_t epoch = executor.epoch();
        // The creation that started the server is in its connection already, but
        // on a busy machine its reading may take longer than the idle time: the
        // server waits for it as long as its creator is there.
        if (epoch == started && Connection::anyAlive()) idleNow = false;
        if (!idleNow || epoch != seen) wasIdle = false;
        seen = epoch;
        auto now = Clock::now();
        if (idleNow && !wasIdle) {
            wasIdle = true;
            idleSince = now;
        }
        if (wasIdle && now - idleSince >= idle) break;
        // Nobody can reach a single-use server once its creator is gone: it ends without waiting.
        if (idleNow && !multiUse && !Connection::anyAlive()) break;
        // While busy, the server looks again now and then: the end of each call wakes nobody.
        executor.runUntil(wasIdle ? idleSince + idle : now + recheck);
    }

    endpoints.clear();
    Connection::closeAll();
    for (const ClassInfo* c : classes) revokeClassObject(*c);
    return 0;
}

}  // namespace

int runLocalServer(int argc, char** argv, std::span<const ClassInfo* const> classes, ServerOptions options) {
    Mode mode = Mode::None;
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        std::string s = switchName(argv[i]);
        if (s == "regserver") mode = Mode::Register;
        else if (s == "unregserver") mode = Mode::Unregister;
        else if (s == "embedding") {
            mode = Mode::Embedding;
            if (i + 1 < argc && isNumber(argv[i + 1])) fd = std::atoi(argv[++i]);
        }
    }
    const char* self = argc > 0 ? argv[0] : "server";
    try {
        switch (mode) {
        case Mode::Register:
            registerClasses(classes, std::filesystem::read_symlink("/proc/self/exe").string(), true);
            return 0;
        case Mode::Unregister:
            unregisterClasses(classes);
            return 0;
        case Mode::Embedding:
            if (fd < 0) {
                std::fprintf(stderr, "%s: -Embedding needs the number of the inherited connection\n", self);
                return 2;
            }
            return serve(fd, classes, options);
        case Mode::None: break;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", self, e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s /regserver | /unregserver | -Embedding <fd>\n", self);
    return 2;
}

}  // namespace quellon::rpc
