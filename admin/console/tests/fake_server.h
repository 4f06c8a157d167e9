/*
 * Lets the console's code run without a real server, service or system registry. Server answers
 * from a map of applications and packs its replies in Table objects; each application carries an
 * App that answers for its sessions and services. Tests script the outcome by setting public
 * fields, such as return codes and flags, before the console calls. Server records calls in its
 * own list, while App writes to the shared log(). TempRegistry redirects the registry through an
 * environment variable, so it has to exist before the registry is used.
 */
#pragma once
// A scripted application server administration object, its tables and
// application objects, a scripted service control and a temporary registry,
// for the console's model tests.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "admin/console/service_routines.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/error.h"
#include "platform/registry/registry.h"

namespace fake {

using quellon::Out;
using quellon::Ref;
using quellon::Variant;

// An ordered key/value table answering the members the console calls.
class Table final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info = quellon::ClassInfo::of<Table>("", "{C0FFEE00-0000-4000-8000-000000000001}")
                                                   .method("add", 3, &Table::add)
                                                   .outMethod("getValueByKey", 5, &Table::getValueByKey)
                                                   .outMethod("count", 4, &Table::count)
                                                   .outMethod("getKeyByIndex", 10, &Table::getKeyByIndex)
                                                   .outMethod("getValueByIndex", 11, &Table::getValueByIndex)
                                                   .method("clear", 12, &Table::clear);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // A known key keeps its position and only its value changes, so index access follows the order
    // of first insertion: adding a, b and then a again leaves a at 0 and b at 1.
    void add(const std::string& key, const Variant& value) {
        for (auto& [k, v] : entries)
            if (k == key) {
                v = value;
                return;
            }
        entries.emplace_back(key, value);
    }
    // An unknown key yields an empty Variant and no error, so a caller cannot tell it from a
    // stored empty value.
    void getValueByKey(const std::string& key, Out<Variant> value) {
        for (auto& [k, v] : entries)
            if (k == key) {
                value = v;
                return;
            }
        value = Variant();
    }
    void count(Out<int32_t> n) { n = static_cast<int32_t>(entries.size()); }
    // at raises std::out_of_range for an index past the end; a negative index becomes a huge
    // size_t and raises too.
    void getKeyByIndex(int32_t i, Out<std::string> key) { key = entries.at(static_cast<size_t>(i)).first; }
    void getValueByIndex(int32_t i, Out<Variant> value) { value = entries.at(static_cast<size_t>(i)).second; }
    void clear() {
        entries.clear();
        ++cleared;
    }
    int cleared = 0;
    std::vector<std::pair<std::string, Variant>> entries;
};

// What the fake objects were asked, in order, across threads.
struct CallLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(std::string c) {
        std::lock_guard l(mutex);
        calls.push_back(std::move(c));
    }
    // Hands over the calls so far and empties the list under one lock, so no call is lost or
    // reported twice.
    std::vector<std::string> take() {
        std::lock_guard l(mutex);
        return std::exchange(calls, {});
    }
};
// One log for the whole program. It outlives a fixture, so entries from an earlier test remain
// until take is called.
inline CallLog& log() {
    static CallLog l;
    return l;
}

// A session row of the server's array: sid, state, hits, client address and thread.
inline std::array<Variant, 19> sessionRow(const std::string& sid, const std::string& state, Variant hits,
                                          const std::string& address = "", const std::string& thread = "7") {
    std::array<Variant, 19> r;
    // Columns not set below hold empty text and not an empty Variant. With sid s1, column 5
    // becomes host-s1 and column 18 /url/s1.
    for (auto& c : r) c = Variant(std::string());
    r[0] = sid;
    r[1] = state;
    r[2] = std::move(hits);
    r[3] = "10:00:00";
    r[4] = address;
    r[5] = "host-" + sid;
    r[6] = "agent " + sid;
    r[7] = "5 s";
    r[8] = "m8";
    r[12] = thread;
    r[18] = "/url/" + sid;
    return r;
}

// An application's own object: status() raises once it has died; the
// session and service members answer from the script.
class App final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info = quellon::ClassInfo::of<App>("", "{C0FFEE00-0000-4000-8000-000000000002}")
                                                   .method("status", 1, &App::status)
                                                   .method("getServicesList", 2, &App::getServicesList)
                                                   .method("getSessionsList", 3, &App::getSessionsList)
                                                   .method("isSessionLocked", 4, &App::isSessionLocked)
                                                   .method("lockSession", 5, &App::lockSession)
                                                   .method("unlockSession", 6, &App::unlockSession)
                                                   .method("releaseSession", 7, &App::releaseSession)
                                                   .method("CreateFreeSession", 8, &App::CreateFreeSession)
                                                   .outMethod("getSessionArchitecture", 9, &App::getSessionArchitecture)
                                                   .outMethod("getChannelsStatus", 10, &App::getChannelsStatus)
                                                   .method("referencesCount", 11, &App::referencesCount);
        return info;
    }
    Variant getServicesList() { return services ? Variant(services) : Variant(quellon::make<Table>()); }
    Variant getSessionsList() {
        // The bounds are inclusive: two sessions give rows 0 to 1 and columns 0 to 18. With no
        // sessions the upper row bound is -1 and the loop copies nothing.
        auto a = quellon::SafeArray::matrix(0, static_cast<int32_t>(sessions.size()) - 1, 0, 18);
        for (size_t r = 0; r < sessions.size(); ++r)
            for (int32_t c = 0; c < 19; ++c) a.at(static_cast<int32_t>(r), c) = sessions[r][static_cast<size_t>(c)];
        return Variant(std::move(a));
    }
    // Answers 1 for locked and 2 for not locked, never 0, and does not check whether the session
    // exists.
    int32_t isSessionLocked(const std::string& sid) {
        log().add("isSessionLocked " + sid);
        return locked.count(sid) ? 1 : 2;
    }
    // lockCode serves both lockSession and unlockSession: when it is not 0 it is returned and the
    // set stays as it was. The call is logged either way.
    int32_t lockSession(const std::string& sid) {
        log().add("lockSession " + sid);
        if (!lockCode) locked.insert(sid);
        return lockCode;
    }
    int32_t unlockSession(const std::string& sid) {
        log().add("unlockSession " + sid);
        if (!lockCode) locked.erase(sid);
        return lockCode;
    }
    int32_t releaseSession(const std::string& sid) {
        log().add("releaseSession " + sid);
        auto before = sessions.size();
        // Rows are matched by the text in column 0. An unchanged size means the sid was unknown,
        // which gives -1.
        std::erase_if(sessions, [&](auto& r) { return r[0].toText() == sid; });
        return before == sessions.size() ? -1 : 0;
    }
    int32_t CreateFreeSession() {
        log().add("CreateFreeSession");
        return createCode;
    }
    int32_t getSessionArchitecture(const std::string& sid, Out<Variant> table) {
        log().add("getSessionArchitecture " + sid);
        // Without a scripted table the caller's variable is left untouched. architectureCode is
        // returned in both cases, so a test can combine table and code freely.
        if (architecture) table = Variant(architecture);
        return architectureCode;
    }
    void getChannelsStatus(Out<int32_t> all, Out<int32_t> running) {
        all = 8;
        running = static_cast<int32_t>(sessions.size());
    }
    int32_t referencesCount() { return 3; }
    std::string iniFile;
    int32_t memoryAccess = 1;
    Ref<Table> services;
    std::vector<std::array<Variant, 19>> sessions;
    std::set<std::string> locked;
    int32_t lockCode = 0, createCode = 0, architectureCode = 0;
    Ref<Table> architecture;
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // Setting dead makes only this member raise; the others go on answering. While alive the
    // answer is 14, whatever Application::status says.
    int32_t status() {
        if (dead) throw quellon::AutomationError(quellon::hr(0x800706BA), "the application is gone");
        return 14;
    }
    std::atomic<bool> dead{false};
};

// One entry of Server::apps. The initialisers let a test write just a name and a status; the entry
// then gets an App of its own.
struct Application {
    std::string name;
    int32_t status = 12;
    Ref<App> object = quellon::make<App>();
};

class Server final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<Server>("", "{C0FFEE00-0000-4000-8000-000000000003}")
                .method("getServerInfo", 1, &Server::getServerInfo)
                .method("getApplicationsList", 2, &Server::getApplicationsList)
                .method("getApplicationInfo", 3, &Server::getApplicationInfo)
                .method("startApplication", 4, &Server::startApplication)
                .method("stopApplication", 5, &Server::stopApplication)
                .method("registerApplication", 6, &Server::registerApplication)
                .method("unregisterApplication", 7, &Server::unregisterApplication)
                .method("registerCentral", 9, &Server::registerCentral)
                .method("unregisterCentral", 10, &Server::unregisterCentral)
                .method("EmptyAppWorkingSet", 11, &Server::EmptyAppWorkingSet);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    Variant getServerInfo() {
        auto t = quellon::make<Table>();
        t->add("RemoteMachine", "host");
        return Variant(t);
    }
    Variant getApplicationsList() {
        fail();
        std::lock_guard l(mutex);
        auto t = quellon::make<Table>();
        for (auto& [k, a] : apps) t->add(k, Variant(a.name));
        return Variant(t);
    }
    Variant getApplicationInfo(const std::string& key) {
        fail();
        std::lock_guard l(mutex);
        // An unknown key raises std::out_of_range here, not an AutomationError.
        auto& a = apps.at(key);
        auto t = quellon::make<Table>();
        t->add("Reference", Variant(Ref<quellon::Object>(a.object)));
        t->add("Status", Variant(a.status));
        t->add("Name", Variant(a.name));
        t->add("StartTimeString", Variant("2026-12-14 09:00:00"));
        t->add("Hits", Variant(int32_t{42}));
        auto memory = quellon::make<Table>();
        // 2048 * 1024 + 1000 is 2098152, not a whole multiple of 1024: dividing by 1024 gives 2048
        // when rounded down and 2049 when rounded up.
        memory->add("WorkingSetSize", Variant(int32_t{2048 * 1024 + 1000}));
        memory->add("Access", Variant(a.object->memoryAccess));
        memory->add("ProcessID", Variant(int32_t{4321}));
        memory->add("Committ", Variant(int32_t{10 * 1024}));
        memory->add("PagefileUsage", Variant(int32_t{4 * 1024}));
        t->add("IniFile", Variant(a.object->iniFile));
        t->add("StartupType", Variant(int32_t{2}));
        t->add("MemoryInfo", Variant(memory));
        return Variant(t);
    }
    // The number passed to act is the status the application ends in, and act also tells a start
    // from a stop by it.
    int32_t startApplication(const std::string& key) { return act(key, 14, 0xC000); }
    int32_t stopApplication(const std::string& key) { return act(key, 12, 0xC001); }
    int32_t registerApplication(const std::string& key, const std::string& name, const std::string& file, int32_t type) {
        calls.push_back("registerApplication " + key + " " + name + " " + file + " " + std::to_string(type));
        if (registerCode) return registerCode;
        std::lock_guard l(mutex);
        // Type 3 puts the entry at status 15, any other type at 12. Registering a known key
        // replaces the entry, App object included.
        apps[key] = Application{name, type == 3 ? 15 : 12};
        return 0;
    }
    int32_t unregisterApplication(const std::string& key) {
        calls.push_back("unregisterApplication " + key);
        // A scripted code leaves the application in place; otherwise the answer is 0 even for an
        // unknown key.
        if (unregisterCode) return unregisterCode;
        std::lock_guard l(mutex);
        apps.erase(key);
        return 0;
    }
    int32_t registerCentral(const Variant& central) {
        calls.push_back("registerCentral");
        // A refusal answers 8 before the central is touched, so IsConnected and console keep their
        // earlier values.
        if (refuseCentral) return 8;
        central.toObject()->put("IsConnected", Variant(true));
        console = central.toObject();
        return 0;
    }
    int32_t EmptyAppWorkingSet(const std::string& key) {
        calls.push_back("EmptyAppWorkingSet " + key);
        return optimizeCode;
    }
    int32_t optimizeCode = 0;
    int32_t unregisterCentral(const Variant&) {
        calls.push_back("unregisterCentral");
        console = nullptr;
        return 0;
    }

    // ---- the script ----
    std::mutex mutex;
    std::map<std::string, Application> apps;
    std::vector<std::string> calls;
    int32_t actionCode = 0, registerCode = 0, unregisterCode = 0;
    bool refuseCentral = false;
    bool actionRaises = false;
    std::atomic<bool> gone{false};  // every call raises
    // Runs on the calling (worker) thread inside start and stop: a slow call.
    std::function<void(const std::string& member)> during;
    Ref<quellon::Object> console;

private:
    // Raises once gone is set. The list, info, start and stop calls check it.
    void fail() {
        if (gone) throw quellon::AutomationError(quellon::hr(0x800706BA), "The server is gone.");
    }
    // Starting a at status 12 records "startApplication a", calls during with "start", sets status
    // 14 and returns 0. A scripted exception or code takes effect after the call is recorded and
    // leaves the status unchanged. With gone set from the outset, nothing is recorded.
    int32_t act(const std::string& key, int32_t status, uint32_t) {
        fail();
        calls.push_back((status == 14 ? "startApplication " : "stopApplication ") + key);
        // The mutex is not held yet, so during may block or call the server's other members
        // without a deadlock.
        if (during) during(status == 14 ? "start" : "stop");
        // Checked again because during, or another thread while it runs, may have set gone.
        fail();
        if (actionRaises) throw quellon::AutomationError(quellon::hr(0x80004005), "failed");
        if (actionCode) return actionCode;
        std::lock_guard l(mutex);
        apps.at(key).status = status;
        return 0;
    }
};

// Services by name with scripted states; start and stop move through the
// pending state unless told to hang.
class Services final : public console::ServiceControl {
public:
    // Reports the state first and then moves a pending one on, so each pending state is seen once:
    // after start the first query answers 2 and the second 4; after stop, 3 and then 1. With hang
    // set, 2 and 3 stay. An unknown name gives error 1060.
    quellon::os::ServiceStatus query(const std::string& name) override {
        std::lock_guard l(mutex);
        ++queries;
        // Comes after the count, so failed queries are counted too, and applies to unknown names
        // as well.
        if (queryError) return {queryError, 0};
        auto it = states.find(name);
        if (it == states.end()) return {1060, 0};
        quellon::os::ServiceStatus s{0, it->second};
        if (!hang && (it->second == 2 || it->second == 3)) it->second = it->second == 2 ? 4 : 1;
        return s;
    }
    std::optional<std::string> displayName(const std::string& name) override {
        if (!states.count(name)) return std::nullopt;
        return "Quellon Server";
    }
    // Only enters the pending state, from whatever state the service was in; query completes the
    // move.
    int start(const std::string& name) override {
        std::lock_guard l(mutex);
        if (!states.count(name)) return 1060;
        states[name] = 2;
        return 0;
    }
    int stop(const std::string& name) override {
        std::lock_guard l(mutex);
        if (!states.count(name)) return 1060;
        states[name] = 3;
        return 0;
    }
    std::mutex mutex;
    std::map<std::string, int> states;
    int queryError = 0;
    bool hang = false;
    int queries = 0;
};

// A registry file of its own for the test's lifetime.
class TempRegistry {
public:
    TempRegistry() {
        // Process id and counter keep directories apart between test programs running side by side
        // and between fixtures of one program.
        dir_ = std::filesystem::temp_directory_path() / ("console-test-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        ::setenv("QUELLON_REGISTRY", (dir_ / "test.reg").c_str(), 1);
    }
    // The variable is process-wide, so two of these must not overlap: ending one would take the
    // setting from the other.
    ~TempRegistry() {
        ::unsetenv("QUELLON_REGISTRY");
        std::filesystem::remove_all(dir_);
    }
    quellon::registry::Registry& reg() { return quellon::registry::Registry::system(); }
    const std::filesystem::path& dir() const { return dir_; }
    // The server's class as the server's registration writes it.
    void registerServerClass(const std::string& clsid = "{4B0E6F3A-8C21-4D7E-9A5B-2F6C1D3E8A70}") {
        // The entries link the server key to the class id, the class id to the ProgID and the
        // ProgID back to the class id, so a lookup can start from either.
        reg().setValue("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Server", "CLSID", clsid);
        reg().setValue("HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\ProgID", "", "QLServer.ApplicationServerAdmin");
        reg().setValue("HKEY_CLASSES_ROOT\\QLServer.ApplicationServerAdmin\\CLSID", "", clsid);
    }

private:
    static int& counter() {
        static int c = 0;
        return c;
    }
    std::filesystem::path dir_;
};

}  // namespace fake
