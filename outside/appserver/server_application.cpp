#include "outside/appserver/server_application.h"

#include <sys/random.h>

#include <cstdio>
#include <stdexcept>

#include "platform/automation/factory.h"
#include "platform/text/casefold.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

std::string newSessionId() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) throw std::runtime_error("no secure random source");
        got += static_cast<size_t>(n);
    }
    std::string sid;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        sid += hex;
    }
    return sid;
}

const quellon::ClassInfo& ServerApplication::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<ServerApplication>("QLServer.Application", "{7CDFB1F2-FDF5-11D2-B6CB-0000E85A1BF3}",
                                                  "ServerApplication")
            .outMethod("GetSession", 1, &ServerApplication::GetSession)
            .notCreatable();
    return info;
}

ServerApplication::ServerApplication(std::string key, InitFile init) : key_(std::move(key)), init_(std::move(init)) {}

ServerApplication::~ServerApplication() { shutDown(); }

void ServerApplication::load() {
    try {
        std::vector<Variant> values(init_.initValues.begin(), init_.initValues.end());
        Variant initValues = quellon::makeArray(std::move(values));
        SafeArray rows = SafeArray::matrix(0, static_cast<int32_t>(init_.objects.size()) - 1, 0, 4);
        Variant logManager;
        for (size_t i = 0; i < init_.objects.size(); ++i) {
            const GlobalObjectSpec& block = init_.objects[i];
            Ref<quellon::Object> o = quellon::createObject(block.progId);
            // Service objects take the init values before Init, and the log
            // manager made before them.
            if (o->classInfo() == nullptr || o->classInfo()->idOf("SetInitValues")) {
                Variant ok;
                o->call("SetInitValues", {initValues, Variant::byRef(ok)});
                std::string params = block.name + "|" + block.param1 + ";" + block.param2;
                o->call("Init", {params, logManager, Variant::byRef(ok)});
            }
            if (quellon::text::iequals(block.name, "Log")) logManager = o;
            int32_t r = static_cast<int32_t>(i);
            rows.at(r, 0) = block.name;
            rows.at(r, 1) = block.progId;
            rows.at(r, 2) = block.param1;
            rows.at(r, 3) = block.param2;
            rows.at(r, 4) = o;
            globals_.push_back(o);
        }
        std::lock_guard lock(mutex_);
        globalsArray_ = Variant(std::move(rows));
        state_ = State::Ready;
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        lastError_ = e.what();
        state_ = State::Failed;
        std::fprintf(stderr, "appserver: application %s cannot be loaded: %s\n", key_.c_str(), e.what());
    }
}

Ref<quellon::Object> ServerApplication::createSession(const std::string& sid) {
    std::string progId(quellon::text::trim(init_.value("SessionClassName")));
    if (progId.empty()) progId = "QAp.QApSession";
    Ref<quellon::Object> s = quellon::createObject(progId);
    std::vector<Variant> values(init_.initValues.begin(), init_.initValues.end());
    s->call("SetSessionID", {sid});
    s->call("SetGlobalObjects", {globalsArray_});
    s->call("SetInitValues", {quellon::makeArray(std::move(values))});
    return s;
}

void ServerApplication::quitSession(Ref<quellon::Object>& session) {
    try {
        session->call("Quit");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appserver: a session of %s did not quit cleanly: %s\n", key_.c_str(), e.what());
    }
    session.reset();
}

int16_t ServerApplication::GetSession(quellon::InOut<std::string> sid, quellon::InOut<Variant> data) {
    State state = state_.load();
    if (state == State::Loading) return statusLoading;
    if (state != State::Ready) return statusRefused;
    std::string wanted = sid.value().toText();
    auto now = quellon::os::now();
    std::unique_lock lock(mutex_);
    if (!wanted.empty()) {
        auto it = sessions_.find(wanted);
        if (it != sessions_.end()) {
            it->second.lastUse = now;
            data = Variant(it->second.object);
            return statusExisting;
        }
    }
    size_t limit = static_cast<size_t>(init_.number("MaxSessionCount", 100));
    if (sessions_.size() >= limit) {
        lock.unlock();
        expireIdleSessions();
        lock.lock();
        if (sessions_.size() >= limit) return statusRefused;
    }
    // A session is built outside the lock: its components may take a while.
    std::string fresh = newSessionId();
    lock.unlock();
    Ref<quellon::Object> session = createSession(fresh);
    lock.lock();
    sessions_[fresh] = Session{session, now};
    sid = fresh;
    data = Variant(session);
    return statusNew;
}

size_t ServerApplication::expireIdleSessions() {
    auto timeout = std::chrono::minutes(init_.number("SessionTimeout", 20));
    auto now = quellon::os::now();
    std::vector<Ref<quellon::Object>> expired;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (now - it->second.lastUse >= timeout) {
                expired.push_back(std::move(it->second.object));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& s : expired) quitSession(s);
    return expired.size();
}

void ServerApplication::shutDown() {
    std::map<std::string, Session> sessions;
    std::vector<Ref<quellon::Object>> globals;
    {
        std::lock_guard lock(mutex_);
        state_ = State::Stopped;
        sessions.swap(sessions_);
        globals.swap(globals_);
        globalsArray_ = Variant();
    }
    for (auto& [sid, s] : sessions) quitSession(s.object);
    for (auto it = globals.rbegin(); it != globals.rend(); ++it) {
        Ref<quellon::Object>& o = *it;
        if (o->classInfo() == nullptr || o->classInfo()->idOf("Quit")) {
            try {
                o->call("Quit");
            } catch (const std::exception&) {
                // Releasing it below is all that is left to do.
            }
        }
    }
}

size_t ServerApplication::sessionCount() {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::string ServerApplication::lastError() {
    std::lock_guard lock(mutex_);
    return lastError_;
}
