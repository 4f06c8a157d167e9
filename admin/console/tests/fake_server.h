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
#include <thread>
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
                                                   .outMethod("getKeyByIndex", 10, &Table::getKeyByIndex);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void add(const std::string& key, const Variant& value) {
        for (auto& [k, v] : entries)
            if (k == key) {
                v = value;
                return;
            }
        entries.emplace_back(key, value);
    }
    void getValueByKey(const std::string& key, Out<Variant> value) {
        for (auto& [k, v] : entries)
            if (k == key) {
                value = v;
                return;
            }
        value = Variant();
    }
    void count(Out<int32_t> n) { n = static_cast<int32_t>(entries.size()); }
    void getKeyByIndex(int32_t i, Out<std::string> key) { key = entries.at(static_cast<size_t>(i)).first; }
    std::vector<std::pair<std::string, Variant>> entries;
};

// An application's own object: status() raises once it has died.
class App final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info = quellon::ClassInfo::of<App>("", "{C0FFEE00-0000-4000-8000-000000000002}")
                                                   .method("status", 1, &App::status);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    int32_t status() {
        if (dead) throw quellon::AutomationError(quellon::hr(0x800706BA), "the application is gone");
        return 14;
    }
    std::atomic<bool> dead{false};
};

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
                .method("unregisterCentral", 10, &Server::unregisterCentral);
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
        auto& a = apps.at(key);
        auto t = quellon::make<Table>();
        t->add("Reference", Variant(Ref<quellon::Object>(a.object)));
        t->add("Status", Variant(a.status));
        t->add("Name", Variant(a.name));
        return Variant(t);
    }
    int32_t startApplication(const std::string& key) { return act(key, 14, 0xC000); }
    int32_t stopApplication(const std::string& key) { return act(key, 12, 0xC001); }
    int32_t registerApplication(const std::string& key, const std::string& name, const std::string& file, int32_t type) {
        calls.push_back("registerApplication " + key + " " + name + " " + file + " " + std::to_string(type));
        if (registerCode) return registerCode;
        std::lock_guard l(mutex);
        apps[key] = Application{name, type == 3 ? 15 : 12};
        return 0;
    }
    int32_t unregisterApplication(const std::string& key) {
        calls.push_back("unregisterApplication " + key);
        if (unregisterCode) return unregisterCode;
        std::lock_guard l(mutex);
        apps.erase(key);
        return 0;
    }
    int32_t registerCentral(const Variant& central) {
        calls.push_back("registerCentral");
        if (refuseCentral) return 8;
        central.toObject()->put("IsConnected", Variant(true));
        console = central.toObject();
        return 0;
    }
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
    void fail() {
        if (gone) throw quellon::AutomationError(quellon::hr(0x800706BA), "The server is gone.");
    }
    int32_t act(const std::string& key, int32_t status, uint32_t) {
        fail();
        calls.push_back((status == 14 ? "startApplication " : "stopApplication ") + key);
        if (during) during(status == 14 ? "start" : "stop");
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
    quellon::os::ServiceStatus query(const std::string& name) override {
        std::lock_guard l(mutex);
        ++queries;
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
        dir_ = std::filesystem::temp_directory_path() / ("console-test-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        ::setenv("QUELLON_REGISTRY", (dir_ / "test.reg").c_str(), 1);
    }
    ~TempRegistry() {
        ::unsetenv("QUELLON_REGISTRY");
        std::filesystem::remove_all(dir_);
    }
    quellon::registry::Registry& reg() { return quellon::registry::Registry::system(); }
    const std::filesystem::path& dir() const { return dir_; }
    // The server's class as the server's registration writes it.
    void registerServerClass(const std::string& clsid = "{4B0E6F3A-8C21-4D7E-9A5B-2F6C1D3E8A70}") {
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
