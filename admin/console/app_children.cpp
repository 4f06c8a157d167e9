/*
 * Reads services, sessions and statistics from the automation object of an application.
 * ServicesObject owns the services it loads and enters each one in the ConsoleDirectory, which
 * keeps weak references only and must outlive it. A console is attached on request and detached
 * either by the service's destructor or through the directory by identifier. Sessions become rows
 * of text, which sessionRow arranges for the list and loadStatistics adds up.
 */
#include "admin/console/app_children.h"

#include <charconv>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "platform/automation/factory.h"
#include "platform/automation/variant.h"
#include "platform/text/casefold.h"

namespace console {
namespace {

// Builds a random identifier in the GUID layout. The masks fix the version and variant bits: the
// third group falls in 4000 to 4FFF, the fourth in 8000 to BFFF.
std::string newConsoleUid() {
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}()};
    uint64_t a, b;
    {
        // The generator is shared by all callers and is not thread-safe, so both numbers are drawn
        // under the lock; the formatting needs none.
        std::lock_guard l(m);
        a = gen();
        b = gen();
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>((a & 0x0FFF) | 0x4000),
                  static_cast<unsigned>(((b >> 48) & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

std::string textOf(const Variant& table, const char* key) {
    Variant v = tableValue(table, key);
    return v.isEmpty() ? std::string() : v.toText();
}

// The strict integer reading of a cell: blanks or trailing text are errors.
int64_t cellInteger(const std::string& text) {
    int64_t n = 0;
    // from_chars skips no blanks and takes no plus sign. For "12 " it stops before the blank, so
    // end differs from the end of the text and the value is refused; a number too large for 64
    // bits sets ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    return n;
}

}  // namespace

// ---- services ----

ServiceObject::ServiceObject(const Variant& entry, std::string app) : consoleUid(newConsoleUid()), appKey(std::move(app)) {
    key = textOf(entry, "Key");
    progId = textOf(entry, "ProgID");
    description = textOf(entry, "Description");
    clsid = progId.empty() ? std::string() : quellon::clsidFromProgId(progId);
    // An entry whose Ref cannot be read still becomes a service, only without a usable reference.
    try {
        ref = tableValue(entry, "Ref");
    } catch (const std::exception&) {
        ref = Variant();
    }
    // Decided once here. detach relies on this flag before it dereferences ref, so ref must not be
    // replaced without updating it.
    refUsable = ref.type() == quellon::VarType::Object && ref.toObject();
    // A service that fails to name its console is treated as having none, and attach then returns
    // an empty value.
    if (refUsable) try {
            consoleProgId = ref.toObject()->call("getConsoleProgID").toText();
        } catch (const std::exception&) {
            consoleProgId.clear();
        }
}

ServiceObject::~ServiceObject() { detach(); }

Variant ServiceObject::console() const {
    std::lock_guard l(mutex_);
    return console_;
}

// A second call returns the console already attached. The new console is stored only after
// registerCentral has succeeded, so when creation or registration throws, nothing stays attached.
Variant ServiceObject::attach(const Variant& central) {
    {
        std::lock_guard l(mutex_);
        if (console_.type() == quellon::VarType::Object) return console_;
    }
    if (consoleProgId.empty()) return Variant();
    Ref<Object> made = quellon::createObject(consoleProgId);
    Variant c(made);
    // The console receives a local variable by reference; if it assigns to the argument, the value
    // kept in central_ is unaffected.
    Variant centralArg = central;
    made->call("registerCentral", {Variant::byRef(centralArg)});
    std::lock_guard l(mutex_);
    console_ = c;
    central_ = central;
    return c;
}

// Takes both values out under the lock and makes the calls afterwards without it. A repeated call
// finds no console and leaves at the check below, after telling the service again.
void ServiceObject::detach() {
    Variant console, central;
    {
        std::lock_guard l(mutex_);
        console = std::move(console_);
        central = std::move(central_);
        // A moved-from value need not be empty, so both members are reset explicitly.
        console_ = Variant();
        central_ = Variant();
    }
    // The service is told first, then the console about the service, then about the central. Each
    // call has its own try block, so a failure in one does not prevent the next.
    if (refUsable) try {
            Variant arg = console;
            ref.toObject()->call("unregisterConsole", {Variant::byRef(arg)});
        } catch (const std::exception&) {
        }
    if (console.type() != quellon::VarType::Object || !console.toObject()) return;
    try {
        Variant arg = ref;
        console.toObject()->call("unregisterService", {Variant::byRef(arg)});
    } catch (const std::exception&) {
    }
    try {
        Variant arg = central;
        console.toObject()->call("unregisterCentral", {Variant::byRef(arg)});
    } catch (const std::exception&) {
    }
}

void ConsoleDirectory::add(const std::shared_ptr<ServiceObject>& s) {
    std::lock_guard l(mutex_);
    services_.push_back(s);
}

// Also drops entries whose service is already gone, which keeps the list from growing with dead
// references.
void ConsoleDirectory::remove(const ServiceObject* s) {
    std::lock_guard l(mutex_);
    std::erase_if(services_, [s](const std::weak_ptr<ServiceObject>& w) {
        auto p = w.lock();
        return !p || p.get() == s;
    });
}

int32_t ConsoleDirectory::findAndDetach(const std::string& uid) {
    std::vector<std::shared_ptr<ServiceObject>> found;
    {
        std::lock_guard l(mutex_);
        for (auto& w : services_)
            if (auto p = w.lock(); p && quellon::text::iequals(p->consoleUid, uid)) found.push_back(std::move(p));
    }
    // The calls run unlocked: the main thread may free the services meanwhile,
    // and these references keep them alive until detached.
    for (auto& s : found) s->detach();
    return found.empty() ? -15 : 0;
}

// The list holds the owning references, the directory weak ones. If a call throws midway, the
// destructor does not run; the entries already added expire with the list, and the next remove
// clears them out.
ServicesObject::ServicesObject(ConsoleDirectory& directory, const ApplicationObject& app) : directory_(directory) {
    Ref<Object> appRef = app.reference().toObject();
    if (!appRef) return;
    Ref<Object> table = appRef->call("getServicesList").toObject();
    int32_t count = table ? table->call("count").toI4() : 0;
    for (int32_t i = 0; i < count; ++i) {
        std::string k = table->call("getKeyByIndex", {Variant(i)}).toText();
        auto s = std::make_shared<ServiceObject>(table->call("getValueByIndex", {Variant(i)}), app.key());
        list.emplace_back(std::move(k), s);
        directory_.add(s);
    }
}

// This body runs before the list is destroyed, so the pointers handed to remove still belong to
// living services.
ServicesObject::~ServicesObject() {
    for (auto& [k, s] : list) directory_.remove(s.get());
}

// ---- sessions ----

bool SessionObject::active() const { return quellon::text::iequals(columns[1], "Active"); }

// Expects a two-dimensional array, sessions in the first dimension and cells in the second. An
// application without an object, or a result of another shape, yields no sessions.
std::vector<SessionObject> loadSessions(const ApplicationObject& app) {
    std::vector<SessionObject> out;
    Ref<Object> ref = app.reference().toObject();
    if (!ref) return out;
    Variant list = ref->call("getSessionsList");
    if (!list.isArray()) return out;
    const quellon::SafeArray& a = list.array();
    if (a.dims() != 2) return out;
    for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
        SessionObject s;
        for (int32_t c = 0; c < 19; ++c) {
            // Counted from the array's own lower bound: with bound 1, cell 0 comes from column 1
            // and cell 18 from column 19. Cells the array does not have stay empty.
            int32_t col = a.lbound(2) + c;
            if (col > a.ubound(2)) break;
            const Variant& v = a.at(r, col);
            s.columns[static_cast<size_t>(c)] = v.isEmpty() ? std::string() : v.toText();
        }
        out.push_back(std::move(s));
    }
    return out;
}

Row sessionRow(const ApplicationObject& app, const SessionObject& s) {
    Row row;
    row.caption = s.sid();
    auto& c = s.columns;
    if (s.active()) {
        // Asks the server once for each active row, so the application's reference must hold an
        // object here.
        int32_t locked = app.reference().toObject()->call("isSessionLocked", {Variant(s.sid())}).toI4();
        row.image = locked == 1 ? imageSessionLocked : imageSessionActive;
        // Seventeen values in display order. Cell 0 is the caption and cell 1, the state, is
        // expressed by the image, so both are left out.
        for (int i : {4, 2, 7, 3, 12, 6, 8, 9, 10, 11, 5, 13, 14, 15, 16, 17, 18}) row.columns.push_back(c[static_cast<size_t>(i)]);
    } else {
        row.image = imageSessionFree;
        // Must have the same seventeen positions as an active row: cell 12 stays fifth and cells 8
        // to 11 stay seventh to tenth.
        row.columns = {"", "", "", "", c[12], "", c[8], c[9], c[10], c[11], "", "", "", "", "", "", ""};
    }
    return row;
}

// The flags are lock, unlock and release, in that order. A locked session offers only unlock, so
// it has to be unlocked before it can be released from the menu.
SessionMenu sessionMenu(int image, bool hasRow, SessionMenu current) {
    if (!hasRow) return {};
    switch (image) {
    case imageSessionFree: return {false, false, true};
    case imageSessionActive: return {true, false, true};
    case imageSessionLocked: return {false, true, false};
    default: return current;
    }
}

// ---- statistics ----

std::vector<std::pair<std::string, std::string>> loadStatistics(ApplicationObject& app) {
    int64_t active = 0, freeCount = 0, locked = 0, hits = 0;
    std::vector<std::string> clients;
    Ref<Object> ref = app.reference().toObject();
    for (const SessionObject& s : loadSessions(app)) {
        if (s.columns[1] == "Active") {
            ++active;
            if (std::find(clients.begin(), clients.end(), s.columns[4]) == clients.end()) clients.push_back(s.columns[4]);
            // loadSessions returns nothing when the reference holds no object, so ref is set
            // whenever this loop runs.
            if (ref->call("isSessionLocked", {Variant(s.sid())}).toI4() == 1) ++locked;
        } else {
            ++freeCount;
        }
        // An empty or non-numeric cell throws here, and the caller then gets no figures at all.
        hits += cellInteger(s.columns[2]);
    }
    // The refresh comes before info is bound, so the start time, hits and memory below are read
    // from the refreshed information.
    app.refresh();
    const Variant& info = app.info();
    Variant memory = tableValue(info, "MemoryInfo");
    int64_t workingSet = 0;
    if (memory.type() == quellon::VarType::Object && memory.toObject()) {
        Variant ws = tableValue(memory, "WorkingSetSize");
        if (!ws.isEmpty()) workingSet = cellInteger(ws.toText());
    }
    // Whole kilobytes, rounded down: 10000 becomes 9.
    const std::string memoryKb = std::to_string(workingSet / 1024);
    return {{"Start time", textOf(info, "StartTimeString")},
            {"Currently connected clients (unique IPs)", std::to_string(clients.size())},
            {"Currently created sessions", std::to_string(active + freeCount)},
            {"Active sessions", std::to_string(active)},
            {"Free sessions", std::to_string(freeCount)},
            {"Locked sessions", std::to_string(locked)},
            {"Hits (for currently created sessions)", std::to_string(hits)},
            {"Hits (for whole application)", textOf(info, "Hits")},
            {"Memory usage (kB)", memoryKb}};
}

}  // namespace console
