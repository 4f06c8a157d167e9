/*
 * Carries out a console's requests on the server's applications and remembers which consoles to
 * tell when the server stops. entries_ pairs each stored configuration with its live application,
 * if there is one; persist writes the configurations to disk, and the holder gets the applications
 * that web requests are to find. operationMutex_ is taken first and lets one changing operation
 * run at a time. dataMutex_ guards entries_ and consoles_ and is released before an application is
 * loaded or shut down or a console is called. The server calls startAutomatic at its start and
 * shutDown at its end.
 */
#include "outside/appserver/application_server_admin.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "outside/appserver/tables.h"
#include "platform/automation/factory.h"
#include "platform/os/computer_name.h"
#include "platform/os/memory.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/rpc/call_chain.h"
#include "platform/rpc/connection.h"
#include "platform/text/casefold.h"

using quellon::Ref;
using quellon::Variant;
using appserver::add;
using appserver::newTable;
namespace text = quellon::text;

namespace {

// For getApplicationInfo, which returns a table and so has no result code to refuse with; the
// members that return a code give UnknownApplication instead.
quellon::AutomationError noApplication(const std::string& key) {
    return quellon::AutomationError(quellon::E_INVALIDARG, "No application is registered as '" + key + "'");
}

// Two references to one console: the same object, or proxies of one object of one peer.
bool sameObject(const Ref<quellon::Object>& a, const Ref<quellon::Object>& b) {
    if (a.get() == b.get()) return true;
    auto* pa = dynamic_cast<quellon::rpc::Proxy*>(a.get());
    auto* pb = dynamic_cast<quellon::rpc::Proxy*>(b.get());
    // Both the connection and the remote id must match: an equal id on another connection is a
    // different object. A local object and a proxy do not match either.
    return pa && pb && pa->connection() == pb->connection() && pa->remoteId() == pb->remoteId();
}

// Only a proxy can be gone. A console living in this process has no connection to lose, so it
// stays until it is unregistered.
bool consoleGone(const Ref<quellon::Object>& console) {
    auto* proxy = dynamic_cast<quellon::rpc::Proxy*>(console.get());
    return proxy && !proxy->connection()->alive();
}

std::string dateText(quellon::os::Clock::time_point t) {
    std::time_t secs = quellon::os::Clock::to_time_t(t);
    std::tm local{};
    // The _r form fills the caller's own buffer, so threads asking for dates at once do not
    // overwrite each other's result.
    localtime_r(&secs, &local);
    // An automation date: days since 1899-12-30, in local time.
    auto days = std::chrono::sys_days(std::chrono::year(local.tm_year + 1900) / (local.tm_mon + 1) / local.tm_mday) -
                std::chrono::sys_days(std::chrono::year(1899) / 12 / 30);
    // The whole part is the day and the fraction the time of day. Noon on 2000-01-01 has tm_year
    // 100, tm_mon 0 and tm_mday 1, which gives 36526 days, plus 43200 / 86400, so 36526.5.
    double value = static_cast<double>(days.count()) + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    return Variant(quellon::Date{value}).toText();
}

// Needs a case for each code that logged writes out; a new code without one would be logged with
// "see above" though nothing stands above it.
const char* reasonOf(int32_t code) {
    switch (code) {
        case admin::UnknownApplication: return "no application has that key";
        case admin::WrongState: return "the application is not in the state this needs (stopped, or started)";
        case admin::EmptyKeyOrName: return "the key or the display name is empty or cannot stand in the configuration";
        case admin::KeyExists: return "an application has that key already";
        case admin::InitFileMissing: return "the initialization file does not exist";
        case admin::BadArgument: return "an argument is not what the member takes";
        case admin::UnknownConsole: return "the console is not registered";
        default: return "see above";
    }
}

}  // namespace

// Hands the code back unchanged, so a public member can wrap its checked counterpart in one return
// statement and have refusals logged in one place.
int32_t ApplicationServerAdmin::logged(const char* member, const std::string& key, int32_t code) {
    // The operator is sent here for the details; these codes have logged theirs already.
    if (code != admin::Done && code != admin::StartFailed && code != admin::ConfigNotWritten && code != admin::Disabled)
        log_.write(std::string(member) + " " + key + " refused (" + std::to_string(code) + "): " + reasonOf(code));
    return code;
}

const quellon::ClassInfo& ApplicationServerAdmin::staticClassInfo() {
    // A function-local static is built once, at the first call, even when several threads arrive
    // together; later calls return the same description.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<ApplicationServerAdmin>("QLServer.ApplicationServerAdmin", clsid, "ApplicationServerAdmin")
            .outMethod("getServerInfo", 1, &ApplicationServerAdmin::getServerInfo)
            .outMethod("getApplicationsList", 2, &ApplicationServerAdmin::getApplicationsList)
            .outMethod("getApplicationInfo", 3, &ApplicationServerAdmin::getApplicationInfo)
            .outMethod("startApplication", 4, &ApplicationServerAdmin::startApplication)
            .outMethod("stopApplication", 5, &ApplicationServerAdmin::stopApplication)
            .outMethod("registerApplication", 6, &ApplicationServerAdmin::registerApplication)
            .outMethod("unregisterApplication", 7, &ApplicationServerAdmin::unregisterApplication)
            .outMethod("modifyApplication", 8, &ApplicationServerAdmin::modifyApplication)
            .outMethod("registerCentral", 9, &ApplicationServerAdmin::registerCentral)
            .outMethod("unregisterCentral", 10, &ApplicationServerAdmin::unregisterCentral)
            .outMethod("EmptyAppWorkingSet", 11, &ApplicationServerAdmin::EmptyAppWorkingSet)
            .notCreatable();
    return info;
}

ApplicationServerAdmin::ApplicationServerAdmin(std::filesystem::path configFile, ServerConfig config,
                                               Ref<ApplicationHolder> holder, ServerLog& log, Progress progress,
                                               VersionOf versionOf)
    : configFile_(std::move(configFile)),
      settings_(config),
      holder_(std::move(holder)),
      log_(log),
      progress_(std::move(progress)),
      versionOf_(std::move(versionOf)) {
    // settings_ has copied the whole configuration by now, so the applications can be moved out of
    // the parameter. An entry starts with no live application, which statusOf reads as stopped.
    for (auto& a : config.applications) entries_.push_back({std::move(a), nullptr});
    // The list then lives in entries_ alone; a second copy here would be written out twice by
    // persist.
    settings_.applications.clear();
}

// Call with dataMutex_ held. The result points into entries_, so it is not to be used after an
// insertion or removal there, nor after the lock is released.
ApplicationServerAdmin::Entry* ApplicationServerAdmin::find(const std::string& key) {
    for (Entry& e : entries_)
        if (text::iequals(e.config.key, key)) return &e;
    return nullptr;
}

// Disabled shows only while the application is stopped. One that is running when modifyApplication
// sets it to Disabled goes on reporting its running state, so it can still be stopped; after that,
// start refuses it.
int32_t ApplicationServerAdmin::statusOf(const Entry& e) const {
    int32_t s = e.app ? e.app->status() : ServerApplication::statusStopped;
    if (s == ServerApplication::statusStopped && e.config.startupType == StartupType::Disabled) return admin::statusDisabled;
    return s;
}

// Joins the general settings and the current entries into one configuration and writes it whole.
// Callers hold dataMutex_, change entries_ first, and take the change back if the write throws.
void ApplicationServerAdmin::persist() {
    ServerConfig c = settings_;
    for (const Entry& e : entries_) c.applications.push_back(e.config);
    writeServerConfig(configFile_, c);
}

// ---- the server's own use ----

void ApplicationServerAdmin::startAutomatic(std::chrono::milliseconds delay) {
    std::lock_guard op(operationMutex_);
    std::vector<Ref<ServerApplication>> made;
    {
        std::lock_guard lock(dataMutex_);
        for (Entry& e : entries_) {
            if (e.config.startupType != StartupType::Automatic) continue;
            try {
                e.app = quellon::make<ServerApplication>(e.config.key, readInitFile(e.config.initFile));
            } catch (const std::exception& ex) {
                // One unreadable initialization file does not keep the others from starting. The
                // entry keeps no live application, so it counts as stopped and can be started
                // later by hand.
                log_.write("Application " + e.config.key + " cannot be started: " + ex.what());
                continue;
            }
            // Until it is loaded it answers "loading", so pages wait instead of failing.
            holder_->add(e.app);
            made.push_back(e.app);
        }
    }
    // Each application loads in its own thread, so the delays run side by side: with three
    // applications and a delay of 2 seconds, all three begin loading after about 2 seconds, not
    // after 2, 4 and 6. The threads use this object, so shutDown has to join them before it goes
    // away.
    for (auto& app : made)
        starters_.emplace_back([this, app, delay] {
            std::this_thread::sleep_for(delay);
            app->load();
            if (app->loaded()) log_.write("Application " + app->key() + " started");
            else log_.write("Application " + app->key() + " cannot be started: " + app->lastError());
        });
}

void ApplicationServerAdmin::shutDown() {
    std::vector<Ref<quellon::Object>> consoles;
    {
        std::lock_guard lock(dataMutex_);
        // Taking the list out under the lock lets the consoles be called without it. A console
        // that calls unregisterCentral meanwhile is not blocked; it finds the list empty and gets
        // UnknownConsole.
        consoles.swap(consoles_);
    }
    // A console that does not answer must not hold the server's stop up.
    quellon::rpc::ReplyTimeout bounded(std::chrono::seconds(5));
    for (auto& c : consoles) {
        try {
            c->put("IsConnected", Variant(false));
        } catch (const std::exception&) {
            // A console that cannot be told has gone already.
        }
    }
    // Joined before the applications are shut down, or a delayed thread could load one that has
    // just been stopped. The threads take neither mutex of this class, so waiting for them cannot
    // deadlock.
    for (auto& t : starters_) t.join();
    starters_.clear();
    // Waits for a start or stop still under way, so the list gathered below is not changed by it.
    std::lock_guard op(operationMutex_);
    std::vector<Ref<ServerApplication>> running;
    {
        std::lock_guard lock(dataMutex_);
        for (Entry& e : entries_)
            if (e.app) running.push_back(e.app);
    }
    for (auto& app : running) {
        // Read before shutDown changes it. Applications that never got as far as started are shut
        // down too, but without a line saying they stopped.
        bool wasRunning = app->status() == ServerApplication::statusStarted;
        app->shutDown();
        if (wasRunning) log_.write("Application " + app->key() + " stopped");
    }
}

void ApplicationServerAdmin::dropDeadConsoles() {
    std::lock_guard lock(dataMutex_);
    // erase_if returns the number removed, so nothing is logged when no console was gone.
    if (size_t gone = std::erase_if(consoles_, consoleGone))
        log_.write(std::to_string(gone) + " console(s) whose process ended dropped");
}

size_t ApplicationServerAdmin::consoleCount() {
    std::lock_guard lock(dataMutex_);
    return consoles_.size();
}

// ---- members ----

Variant ApplicationServerAdmin::getServerInfo() {
    Variant info = newTable();
    std::vector<std::string> modules = quellon::os::loadedModules();
    add(info, "RemoteMachine", quellon::os::computerName());
    add(info, "ReleaseName", "Quellon Server");
    // The first loaded module stands for the server itself: its version is given as the release's.
    add(info, "ReleaseStr", modules.empty() ? std::string("0.0.0.0") : versionOf_(modules.front()));
    Variant required = newTable();
    for (const std::string& m : modules) add(required, m, versionOf_(m));
    add(info, "RequiredModules", required);
    return info;
}

Variant ApplicationServerAdmin::getApplicationsList() {
    Variant list = newTable();
    std::vector<std::pair<std::string, std::string>> names;
    {
        std::lock_guard lock(dataMutex_);
        // Copied under the lock so that the table is filled after its release.
        for (const Entry& e : entries_) names.emplace_back(e.config.key, e.config.displayName);
    }
    for (auto& [key, name] : names) add(list, key, name);
    return list;
}

Variant ApplicationServerAdmin::getApplicationInfo(const std::string& key) {
    Entry e;
    int32_t status;
    {
        std::lock_guard lock(dataMutex_);
        Entry* found = find(key);
        if (!found) throw noApplication(key);
        // The copy holds its own reference to the application, so the rest can run without the
        // lock even if the entry is changed or removed meanwhile.
        e = *found;
        status = statusOf(e);
    }
    // A started status implies a live application, since statusOf gives stopped for an entry
    // without one; that is why e.app is used unchecked for the start time below.
    bool started = status == ServerApplication::statusStarted;
    Variant info = newTable();
    add(info, "Key", e.config.key);
    add(info, "Name", e.config.displayName);
    add(info, "Status", status);
    add(info, "StartupType", static_cast<int32_t>(e.config.startupType));
    add(info, "IniFile", e.config.initFile.string());
    add(info, "Reference", e.app ? Variant(e.app) : Variant());
    add(info, "StartTimeString", started ? dateText(e.app->startTime()) : std::string());
    // The count is 64 bits wide and the table's value 32, so it is capped: 3000000000 hits are
    // shown as 2147483647 rather than as a negative number.
    add(info, "Hits", e.app ? static_cast<int32_t>(std::min<int64_t>(e.app->hits(), INT32_MAX)) : 0);
    // The server's one process holds every application: its memory is theirs.
    quellon::os::ProcessMemory m = quellon::os::processMemory();
    Variant memory = newTable();
    // Passed as double because sizes can exceed a 32-bit integer: 5 GB is 5368709120. A double
    // holds whole numbers exactly up to 2 to the power of 53.
    auto bytes = [&](const char* name, uint64_t v) { add(memory, name, static_cast<double>(v)); };
    add(memory, "Access", 1);
    add(memory, "ProcessID", quellon::os::processId());
    bytes("Committ", m.virtualSize);
    bytes("CommittImage", m.imageSize);
    bytes("CommittMapped", m.mappedSize);
    bytes("CommittPrivate", m.privateSize);
    bytes("Reserve", 0);
    bytes("Free", m.systemFree);
    bytes("All", m.systemTotal);
    bytes("PageFaultCount", m.pageFaults);
    bytes("PeakWorkingSetSize", m.peakResident);
    bytes("WorkingSetSize", m.residentSize);
    bytes("QuotaPeakPagedPoolUsage", 0);
    bytes("QuotaPagedPoolUsage", 0);
    bytes("QuotaPeakNonPagedPoolUsage", 0);
    bytes("QuotaNonPagedPoolUsage", 0);
    bytes("PagefileUsage", m.swapped);
    bytes("PeakPagefileUsage", 0);
    add(info, "MemoryInfo", memory);
    return info;
}

int32_t ApplicationServerAdmin::startApplication(const std::string& key) {
    std::lock_guard op(operationMutex_);
    return logged("startApplication", key, start(key));
}

// Expects operationMutex_ to be held, so no other operation changes the entry between the two
// short locks on dataMutex_. The progress sent is 20, 30, 40, 50, 60, 90, 100 on success; 20, 0
// when the initialization file cannot be read; and 20, 30, 40, 0 when loading fails.
int32_t ApplicationServerAdmin::start(const std::string& key) {
    ServerConfig::Application config;
    {
        std::lock_guard lock(dataMutex_);
        Entry* e = find(key);
        if (!e) return admin::UnknownApplication;
        int32_t s = statusOf(*e);
        if (s == admin::statusDisabled) {
            log_.write("Application " + e->config.key + " is Disabled: not started");
            return admin::Disabled;
        }
        if (s != ServerApplication::statusStopped) return admin::WrongState;
        // Copied so that reading the file and loading run without dataMutex_; lists and
        // information stay available during a slow start.
        config = e->config;
    }
    auto step = [&](int32_t n) { progress_(admin::startProgressMessage, n); };
    step(20);
    InitFile init;
    try {
        init = readInitFile(config.initFile);
    } catch (const std::exception& ex) {
        step(0);
        log_.write("Application " + config.key + " cannot be started: " + ex.what());
        return admin::StartFailed;
    }
    step(30);
    // Each start makes a new application from a freshly read file, which is how changes made by
    // modifyApplication or in the file itself take effect.
    auto app = quellon::make<ServerApplication>(config.key, std::move(init));
    {
        std::lock_guard lock(dataMutex_);
        if (Entry* e = find(config.key)) e->app = app;
    }
    // Takes the place of a stopped instance with the same key, before loading, so requests already
    // reach the new one.
    holder_->add(app);
    step(40);
    app->load();
    // Failure to load is read from loaded() and lastError() here, not from an exception.
    if (!app->loaded()) {
        step(0);
        log_.write("Application " + config.key + " cannot be started: " + app->lastError());
        return admin::StartFailed;
    }
    for (int32_t n : {50, 60, 90, 100}) step(n);
    log_.write("Application " + config.key + " started");
    return admin::Done;
}

int32_t ApplicationServerAdmin::stopApplication(const std::string& key) {
    return logged("stopApplication", key, stopApplicationChecked(key));
}

// Only a started application can be stopped; any other state gives WrongState. Afterwards it stays
// in its entry and in the holder, and only unregistering takes it out of both.
int32_t ApplicationServerAdmin::stopApplicationChecked(const std::string& key) {
    std::lock_guard op(operationMutex_);
    Ref<ServerApplication> app;
    {
        std::lock_guard lock(dataMutex_);
        Entry* e = find(key);
        if (!e) return admin::UnknownApplication;
        if (statusOf(*e) != ServerApplication::statusStarted) return admin::WrongState;
        app = e->app;
    }
    auto step = [&](int32_t n) { progress_(admin::stopProgressMessage, n); };
    step(20);
    // Runs without dataMutex_, and gets step so that it can report progress between the 20 and the
    // 100 sent here.
    app->shutDown(step);
    step(100);
    log_.write("Application " + app->key() + " stopped");
    return admin::Done;
}

int32_t ApplicationServerAdmin::registerApplication(const std::string& key, const std::string& displayName,
                                                    const std::string& initFile, int32_t startupType) {
    return logged("registerApplication", key, registerChecked(key, displayName, initFile, startupType));
}

// The first check that fails decides the code: key and name, then a duplicate key, the startup
// type, and last the file. Keys are compared without regard to case, so "Shop" is refused with
// KeyExists where "shop" is registered.
int32_t ApplicationServerAdmin::registerChecked(const std::string& key, const std::string& displayName,
                                                const std::string& initFile, int32_t startupType) {
    std::lock_guard op(operationMutex_);
    if (!isValidApplicationKey(key) || !isValidDisplayName(displayName)) return admin::EmptyKeyOrName;
    std::lock_guard lock(dataMutex_);
    if (find(key)) return admin::KeyExists;
    auto type = startupTypeOf(startupType);
    if (!type) return admin::BadArgument;
    std::error_code ec;
    std::filesystem::path file = quellon::os::localPath(initFile);
    if (initFile.empty() || !std::filesystem::is_regular_file(file, ec)) return admin::InitFileMissing;
    // Stored as an absolute path, so the configuration does not depend on the directory the server
    // is started from.
    file = std::filesystem::absolute(file, ec);
    // Registering does not start anything, not even with the Automatic type: that waits for
    // startApplication or the server's next start.
    entries_.push_back({{key, file, displayName, *type}, nullptr});
    try {
        persist();
    } catch (const std::exception& ex) {
        // dataMutex_ has been held since the insertion, so the last entry is still the new one.
        entries_.pop_back();
        log_.write("Application " + key + " cannot be registered: " + ex.what());
        return admin::ConfigNotWritten;
    }
    log_.write("Application " + key + " registered (" + displayName + ", " + file.string() + ")");
    return admin::Done;
}

int32_t ApplicationServerAdmin::unregisterApplication(const std::string& key) {
    return logged("unregisterApplication", key, unregisterApplicationChecked(key));
}

int32_t ApplicationServerAdmin::unregisterApplicationChecked(const std::string& key) {
    std::lock_guard op(operationMutex_);
    std::lock_guard lock(dataMutex_);
    Entry* e = find(key);
    if (!e) return admin::UnknownApplication;
    int32_t s = statusOf(*e);
    // Disabled has to be allowed beside stopped, because statusOf gives it in place of stopped for
    // such an application.
    if (s != ServerApplication::statusStopped && s != admin::statusDisabled) return admin::WrongState;
    // Copied because erase leaves e pointing at another entry or past the end; the copy serves the
    // rollback and the lines after it.
    Entry removed = *e;
    // Turns the pointer into an index: for the third entry, e - entries_.data() is 2.
    entries_.erase(entries_.begin() + (e - entries_.data()));
    try {
        persist();
    } catch (const std::exception& ex) {
        entries_.push_back(removed);
        log_.write("Application " + key + " cannot be unregistered: " + ex.what());
        return admin::ConfigNotWritten;
    }
    // Done only once the file is written, so a failed write leaves the application where requests
    // find it.
    holder_->remove(removed.config.key);
    log_.write("Application " + removed.config.key + " unregistered");
    return admin::Done;
}

int32_t ApplicationServerAdmin::modifyApplication(const std::string& key, const Variant& table) {
    return logged("modifyApplication", key, modifyChecked(key, table));
}

// Replaces the startup type, display name and initialization file together; all three must be in
// the table, and the key cannot be changed. A running application is left alone and takes up a new
// file at its next start.
int32_t ApplicationServerAdmin::modifyChecked(const std::string& key, const Variant& table) {
    std::lock_guard op(operationMutex_);
    if (!table.isObject() || !table.toObject()) return admin::BadArgument;
    Variant type, name, file;
    try {
        Ref<quellon::Object> t = table.toObject();
        // The table may belong to another process, so it is read before dataMutex_ is taken; a
        // slow answer then does not block the other members. Each value comes back through the
        // by-reference argument.
        t->call("getValueByKey", {Variant("StartupType"), Variant::byRef(type)});
        t->call("getValueByKey", {Variant("DisplayName"), Variant::byRef(name)});
        t->call("getValueByKey", {Variant("InitFile"), Variant::byRef(file)});
    } catch (const std::exception&) {
        return admin::BadArgument;
    }
    if (type.isEmpty() || name.isEmpty() || file.isEmpty()) return admin::BadArgument;
    std::optional<StartupType> startup;
    std::string newName, newFile;
    // The conversions throw on values that do not fit, and the caller gets BadArgument for that as
    // well.
    try {
        startup = startupTypeOf(type.toI4());
        newName = name.toText();
        newFile = file.toText();
    } catch (const std::exception&) {
        return admin::BadArgument;
    }
    if (!startup) return admin::BadArgument;
    if (!isValidDisplayName(newName)) return admin::EmptyKeyOrName;
    std::lock_guard lock(dataMutex_);
    Entry* e = find(key);
    if (!e) return admin::UnknownApplication;
    std::filesystem::path path = quellon::os::localPath(newFile);
    // Only a changed path is checked. The display name or startup type can thus be changed while
    // the present file is missing, for instance to disable an application whose file was deleted.
    if (path != e->config.initFile) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return admin::InitFileMissing;
        path = std::filesystem::absolute(path, ec);
    }
    // Kept to put the entry back if the write fails, so memory and file go on agreeing.
    ServerConfig::Application before = e->config;
    e->config.startupType = *startup;
    e->config.displayName = newName;
    e->config.initFile = path;
    try {
        persist();
    } catch (const std::exception& ex) {
        e->config = before;
        log_.write("Application " + key + " cannot be modified: " + ex.what());
        return admin::ConfigNotWritten;
    }
    log_.write("Application " + e->config.key + " modified (" + newName + ", " + path.string() + ")");
    return admin::Done;
}

int32_t ApplicationServerAdmin::registerCentral(const Variant& central) {
    if (!central.isObject() || !central.toObject()) return admin::BadArgument;
    Ref<quellon::Object> console = central.toObject();
    // Ended consoles are dropped whenever a new one comes, which keeps the list from growing when
    // consoles end without unregistering.
    dropDeadConsoles();
    // Told before it is kept: a console that cannot hear it is not kept.
    try {
        quellon::rpc::ReplyTimeout bounded(std::chrono::seconds(5));
        // Called without dataMutex_, so a console slow to answer holds up only its own
        // registration, for 5 seconds at most.
        console->put("IsConnected", Variant(true));
    } catch (const std::exception& ex) {
        log_.write(std::string("A console could not be registered: ") + ex.what());
        return admin::BadArgument;
    }
    std::lock_guard lock(dataMutex_);
    // Registering twice succeeds but keeps one entry, so shutDown tells the console once.
    for (const auto& c : consoles_)
        if (sameObject(c, console)) return admin::Done;
    consoles_.push_back(console);
    log_.write("A console registered");
    return admin::Done;
}

int32_t ApplicationServerAdmin::unregisterCentral(const Variant& central) {
    if (!central.isObject() || !central.toObject()) return admin::BadArgument;
    Ref<quellon::Object> console = central.toObject();
    // The console waits in this call: calling it back here would deadlock it.
    std::lock_guard lock(dataMutex_);
    size_t before = consoles_.size();
    // Compared with sameObject because this call may bring a different proxy of the console than
    // the one kept.
    std::erase_if(consoles_, [&](const auto& c) { return sameObject(c, console); });
    if (consoles_.size() == before) return admin::UnknownConsole;
    log_.write("A console unregistered");
    return admin::Done;
}

int32_t ApplicationServerAdmin::EmptyAppWorkingSet(const std::string& key) {
    return logged("EmptyAppWorkingSet", key, EmptyAppWorkingSetChecked(key));
}

// The key is only checked for existence. All applications share the server's process, so the trim
// affects the heap of all of them, whichever key is given.
int32_t ApplicationServerAdmin::EmptyAppWorkingSetChecked(const std::string& key) {
    {
        std::lock_guard lock(dataMutex_);
        if (!find(key)) return admin::UnknownApplication;
    }
    quellon::os::trimHeap();
    return admin::Done;
}
