/*
 * Plays the parts met when a service's console is opened: a service that names its console by
 * ProgID, a console object with that ProgID, and a key/value table with the members add and
 * getValueByKey. serviceEntry builds the rows that a test can place in App::services. The service
 * and the console answer 0 to registration calls, and the shared log then shows who was called in
 * what order, with entries starting "service." or "console.".
 */
#pragma once
// A scripted service object and service console for the console's tests:
// both record their calls in fake::log(), the console under its own name.
#include <atomic>

#include "admin/console/tests/fake_server.h"
#include "platform/automation/factory.h"

namespace fake {

// Service::console defaults to this and ServiceConsole's class info carries it, so the two stay
// matched when it changes.
inline constexpr const char* consoleProgId = "QuellonTest.ServiceConsole";
inline constexpr const char* serviceProgId = "QuellonTest.Service";
inline constexpr const char* tableProgId = "QApLib.HTable";

class Service final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<Service>("", "{C0FFEE00-0000-4000-8000-000000000010}")
                .method("getConsoleProgID", 1, &Service::getConsoleProgID)
                .method("registerConsole", 2, &Service::registerConsole)
                .method("unregisterConsole", 3, &Service::unregisterConsole);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    std::string getConsoleProgID() {
        if (consoleRaises) throw quellon::AutomationError(quellon::hr(0x80004005), "no console");
        return console;
    }
    int32_t registerConsole(const Variant& c) {
        // Logs whether the caller passed an object; any other value is logged as empty.
        log().add("service.registerConsole " + std::string(c.isObject() ? "object" : "empty"));
        return 0;
    }
    int32_t unregisterConsole(const Variant& c) {
        log().add("service.unregisterConsole " + std::string(c.isObject() ? "object" : "empty"));
        return 0;
    }
    std::string console = consoleProgId;
    bool consoleRaises = false;
};

class ServiceConsole final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<ServiceConsole>(consoleProgId, "{C0FFEE00-0000-4000-8000-000000000011}")
                .method("registerCentral", 1, &ServiceConsole::registerCentral)
                .method("registerService", 2, &ServiceConsole::registerService)
                .method("registerApplication", 3, &ServiceConsole::registerApplication)
                .method("showConsole", 4, &ServiceConsole::showConsole)
                .method("unregisterService", 5, &ServiceConsole::unregisterService)
                .method("unregisterCentral", 6, &ServiceConsole::unregisterCentral);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    ServiceConsole() { ++created(); }
    // Counts constructions over the whole program and is not reset here, so a test should compare
    // it with a value read beforehand.
    static std::atomic<int>& created() {
        static std::atomic<int> n{0};
        return n;
    }
    int32_t registerCentral(const Variant&) { return note("registerCentral"); }
    int32_t registerService(const Variant&) { return note("registerService"); }
    int32_t registerApplication(const Variant& t) {
        Variant uid;
        // The table is asked by member name and answers through the by-reference Variant, so any
        // object with a getValueByKey member will do. The argument has to hold an object.
        t.toObject()->call("getValueByKey", {Variant("consoleUID"), Variant::byRef(uid)});
        lastUid() = uid.toText();
        return note("registerApplication");
    }
    int32_t showConsole() { return note("showConsole"); }
    int32_t unregisterService(const Variant&) { return note("unregisterService"); }
    int32_t unregisterCentral(const Variant&) { return note("unregisterCentral"); }
    // Static, so a test can read the uid without holding the console object; each
    // registerApplication overwrites it.
    static std::string& lastUid() {
        static std::string uid;
        return uid;
    }

private:
    // The register, unregister and show members all end here and report success.
    int32_t note(const char* what) {
        log().add(std::string("console.") + what);
        return 0;
    }
};

// QApLib.HTable served in-process by the fake table.
class HTable final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<HTable>(tableProgId, "{C0FFEE00-0000-4000-8000-000000000012}")
                .method("add", 3, &HTable::add)
                .outMethod("getValueByKey", 5, &HTable::getValueByKey);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // Appends even a known key. getValueByKey scans to the end, so the last value wins: adding k
    // as 1 and then as 2 yields 2.
    void add(const std::string& key, const Variant& value) { entries.emplace_back(key, value); }
    void getValueByKey(const std::string& key, Out<Variant> value) {
        value = Variant();
        for (auto& [k, v] : entries)
            if (k == key) value = v;
    }
    std::vector<std::pair<std::string, Variant>> entries;
};

// A service entry of getServicesList.
inline Ref<Table> serviceEntry(const std::string& key, const std::string& description, Ref<Service> ref) {
    auto e = quellon::make<Table>();
    e->add("Key", Variant(key));
    e->add("ProgID", Variant(serviceProgId));
    e->add("Description", Variant(description));
    // A null ref becomes text, giving an entry whose Ref cannot be used as an object.
    e->add("Ref", ref ? Variant(Ref<quellon::Object>(ref)) : Variant("not an object"));
    return e;
}

}  // namespace fake
