/*
 * Lets a session run named commands that are carried out by separately created module objects.
 * init builds the modules and one list of their commands; a call then looks its command up, checks
 * its kind and passes it to the module that offered it. Failures, whether raised or just left in
 * the thread's error object, reach the caller as AutomationError. The user information lives in
 * one table shared with the modules, filled by a successful login and emptied by a failed one or a
 * logout.
 */
#include "outside/modulehost/module_host.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/automation/factory.h"
#include "platform/rpc/call_chain.h"
#include "runtime/session/helpers/session_renewal.h"

namespace quellon::modulehost {

namespace {

constexpr const char* Source = "QApISC.Connect";
constexpr std::string_view ModulePrefix = "ISCModule.";

// For errors the host itself raises; those a module leaves behind carry the module's ProgID as
// their source instead.
[[noreturn]] void fail(HRESULT code, std::string description) {
    throw AutomationError(code, std::move(description), Source);
}

Variant lookup(Object& table, std::string_view key) { return table.call("getValueByKey", {Variant(key)}); }

// A variant may be of object type and still hold null, so both are tested before anything is
// dereferenced.
bool holdsObject(const Variant& v) { return v.isObject() && v.object(); }

struct Configured {
    uint64_t order;
    std::string key;
    std::string progId;
};

// The ISCModule.<n> values of the init list, in the order of n; a key whose
// n is no number is no module entry.
std::vector<Configured> configuredModules(Object& initList) {
    std::vector<Configured> found;
    int32_t count = initList.call("count").toI4();
    for (int32_t i = 0; i < count; ++i) {
        std::string key = initList.call("getKeyByIndex", {i}).toText();
        // A key no longer than the prefix is dropped here, so digits is not empty below; all_of
        // would accept an empty text.
        if (key.size() <= ModulePrefix.size() || !text::iequals(std::string_view(key).substr(0, ModulePrefix.size()), ModulePrefix))
            continue;
        std::string_view digits = std::string_view(key).substr(ModulePrefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        uint64_t order = 0;
        // Only digits are left, so the one possible failure is a number too large for 64 bits;
        // such a module goes last.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), order).ec != std::errc())
            order = std::numeric_limits<uint64_t>::max();
        std::string progId(text::trim(initList.call("getValueByIndex", {i}).toText()));
        found.push_back({order, std::move(key), std::move(progId)});
    }
    // Sorted by value, so 2 comes before 10. Keys of equal value, such as ISCModule.1 and
    // ISCModule.01, keep the order of the init list.
    std::stable_sort(found.begin(), found.end(), [](const Configured& a, const Configured& b) { return a.order < b.order; });
    return found;
}

// What a module that reports failure without raising left in the error object.
// What a module left in the error object, as the error its caller gets: the module's code where it
// set a failure code (a write in doubt says so), else E_FAIL.
std::optional<AutomationError> leftError(const std::string& source) {
    std::optional<ErrorInfo> left = takeErrorInfo();
    // Without a description, a left error counts as no error, even if it has a code.
    if (!left || left->description.empty()) return std::nullopt;
    return AutomationError(failed(left->code) ? left->code : E_FAIL, left->description, source);
}

}  // namespace

const ClassInfo& ModuleHost::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<ModuleHost>("QApISC.Connect", "{A632E5D1-F159-4F86-B213-FBB024DD86BA}", "Connect")
            .method("init", 1, &ModuleHost::init)
            .outMethod("makeKeySet", 2, &ModuleHost::makeKeySet)
            .outMethod("makeCalcResultSet", 3, &ModuleHost::makeCalcResultSet)
            .method("logout", 4, &ModuleHost::logout);
    return info;
}

ModuleHost::~ModuleHost() { terminateModules(); }

// Returns the host to its state before init, for the destructor, for a repeated init and for an
// init that failed halfway. Modules are told to end while the host still holds their globals.
void ModuleHost::terminateModules() noexcept {
    for (Module& m : modules_) {
        try {
            m.object->call("Terminate");
        } catch (...) {
            // a module that fails to end must not keep the others from ending
        }
    }
    // These three go together: a command holds an index into modules_, and a found entry an index
    // into commands_.
    modules_.clear();
    commands_.clear();
    found_.clear();
    moduleGlobals_.reset();
    userInfo_.reset();
    keeper_.reset();
}

// Ends either with at least one module ready, or with none and the reason kept in initFailure_,
// which later calls report. A repeated init ends the earlier modules first, even if it then fails.
void ModuleHost::init(const Variant& globals) {
    terminateModules();
    initFailure_.clear();
    try {
        const Variant& g = globals.deref();
        if (!holdsObject(g)) fail(E_INVALIDARG, "init expects the session's global-objects table");
        Object& table = *g.object();
        Variant initList = lookup(table, "initList");
        if (!holdsObject(initList)) fail(E_INVALIDARG, "The global objects hold no init list (initList)");
        std::vector<Configured> configured = configuredModules(*initList.object());
        if (configured.empty()) fail(E_INVALIDARG, "The init list names no ISC module (ISCModule.<n>)");

        // A table of its own, not the session's: the modules must not hold the session.
        userInfo_ = createObject("QApLib.HTable");
        moduleGlobals_ = createObject("QApLib.HTable");
        moduleGlobals_->call("add", {"LogManager", lookup(table, "LogManager")});
        moduleGlobals_->call("add", {"NF20Gateway", lookup(table, "NF20Gateway")});
        moduleGlobals_->call("add", {"InitList", initList});
        // The modules get the same object the host keeps, so a later login or logout shows in
        // their globals without a new table.
        moduleGlobals_->call("add", {"UserInfo", Variant(userInfo_)});
        // The session's keeper says on whose behalf its commands call the ERP; it holds no session.
        if (Variant keeper = lookup(table, sessionKeeperName); holdsObject(keeper)) {
            keeper_ = keeper.object();
            // The member's id is looked up once here; its value is asked for anew with each
            // command.
            partyId_ = keeper_->dispIdOf("party");
        }

        for (const Configured& c : configured) {
            Ref<Object> module;
            // A module that cannot be created is skipped, but one that is created and then fails
            // to list its commands ends the whole init.
            try {
                module = createObject(c.progId);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: the ISC module %s=%s is left out: %s\n", Source, c.key.c_str(), c.progId.c_str(),
                             e.what());
                continue;
            }
            // Added before its commands are learned: they refer to it by index, and if learning
            // fails the cleanup still calls its Terminate.
            modules_.push_back({c.progId, std::move(module)});
            learnCommands(modules_.size() - 1);
        }
        if (modules_.empty()) fail(E_FAIL, "None of the ISC modules of the init list could be created");
        // Every session has a host of its own: the list keeps no room to grow.
        commands_.shrink_to_fit();
    } catch (const AutomationError& e) {
        // An AutomationError keeps its own code on the way out; other exceptions become E_FAIL
        // below.
        terminateModules();
        initFailure_ = e.description();
        throw;
    } catch (const std::exception& e) {
        terminateModules();
        initFailure_ = e.what();
        fail(E_FAIL, initFailure_);
    }
}

void ModuleHost::learnCommands(size_t index) {
    const Module& m = modules_[index];
    try {
        // Clears what earlier calls left, so that an error found after GetCommandList is this
        // module's.
        clearErrorInfo();
        Variant list = m.object->call("GetCommandList");
        if (std::optional<AutomationError> left = leftError(m.progId)) throw *left;
        if (!holdsObject(list)) fail(E_FAIL, "it answered no command table");
        Object& table = *list.object();
        int32_t count = table.call("count").toI4();
        for (int32_t i = 0; i < count; ++i)
            commands_.push_back({table.call("getKeyByIndex", {i}).toText(), table.call("getValueByIndex", {i}).toI2(), index});
    } catch (const AutomationError& e) {
        // Errors raised in the block above come through here as well, so a missing table reads
        // "GetCommandList of the ISC module X failed: it answered no command table".
        fail(failed(e.code()) ? e.code() : E_FAIL,
             "GetCommandList of the ISC module " + m.progId + " failed: " + e.description());
    }
}

void ModuleHost::requireInit() const {
    // Having modules is the sign of a completed init, since a failed one clears them.
    if (!modules_.empty()) return;
    fail(E_UNEXPECTED, initFailure_.empty() ? "The module host is not initialised: init(globals) comes first"
                                            : "The module host is not initialised: " + initFailure_);
}

const ModuleHost::Command& ModuleHost::findCommand(const std::string& name, std::initializer_list<int16_t> kinds,
                                                   const char* what) const {
    uint32_t kindBits = 0;
    // Kind k sets bit k: {2, 3, 4} gives 4 + 8 + 16 = 28, and {1} gives 2.
    for (int16_t k : kinds) kindBits |= k >= 0 && k < 32 ? 1u << k : 0;
    // A kind outside 0 to 31 has no bit, so sets with such a kind could look alike; they are
    // searched for in full instead.
    const bool remembered = kindBits != 0 && std::all_of(kinds.begin(), kinds.end(), [](int16_t k) { return k >= 0 && k < 32; });
    if (remembered)
        for (const Found& f : found_)
            if (f.kinds == kindBits && f.name == name) return commands_[f.command];
    bool offered = false;
    for (const Command& c : commands_) {
        if (!text::iequals(c.name, name)) continue;
        // A match of the wrong kind does not end the search, as a later command may have the same
        // name and an allowed kind.
        if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) {
            // A few names at most: one asked for with ever new spellings starts the list afresh.
            if (remembered) {
                if (found_.size() == 16) found_.clear();
                // Kept as a position in commands_, which stays valid because that list changes
                // only in init and on termination.
                found_.push_back({name, kindBits, static_cast<size_t>(&c - commands_.data())});
            }
            return c;
        }
        // Remembers that the name exists, so the error can tell a wrong kind from an unknown
        // command.
        offered = true;
    }
    if (offered) fail(DISP_E_MEMBERNOTFOUND, "The command '" + name + "' is not " + what);
    fail(DISP_E_MEMBERNOTFOUND, "No ISC module offers the command '" + name + "'");
}

Variant ModuleHost::run(const Command& command, const char* member, std::initializer_list<Variant> args) {
    // Both references point into the host's lists, so the call must not lead back to init, which
    // would empty them.
    const Module& m = modules_[command.module];
    // Its calls wait for a connector in turn with the other users' calls, not behind all of one user's.
    rpc::PartyScope party(sessionParty());
    m.object->put("Globals", Variant(moduleGlobals_));
    // An earlier call's description must not be taken for this one's.
    clearErrorInfo();
    Variant answer = m.object->call(member, args);
    // A description left behind counts as failure even though the call returned, and the answer is
    // dropped.
    if (std::optional<AutomationError> left = leftError(m.progId)) throw *left;
    return answer;
}

Variant ModuleHost::makeKeySet(const Variant& commandName, const Variant& params) {
    requireInit();
    const Command& c = findCommand(commandName.toText(), {1}, "a key-set command");
    return run(c, "SelectKeySet", {commandName, params});
}

Variant ModuleHost::makeCalcResultSet(const Variant& commandName, const Variant& params, const Variant& calcTable,
                                      const Variant& fields) {
    // Stays outside the try: the handler uses userInfo_, which is set only once init has
    // succeeded.
    requireInit();
    const std::string name = commandName.toText();
    const bool login = text::iequals(name, "Login");
    try {
        // Looked up inside the try, so a Login that no module offers also clears the user
        // information.
        const Command& c = findCommand(name, {2, 3, 4}, "a data, insert or update command");
        if (c.kind == 2) {
            Variant answer = run(c, "SelectResultSet", {commandName, params, calcTable, fields});
            // Only a data command fills the user information; a Login of kind 3 or 4 would leave
            // it as it was.
            if (login) learnUser(fields, answer);
            return answer;
        }
        Variant answer = run(c, c.kind == 3 ? "InsertRecordSet" : "UpdateRecordSet", {commandName, params, calcTable});
        // Bounds 0 to 0 in both dimensions make the single element, so callers get an array from
        // these commands too.
        SafeArray one = SafeArray::matrix(0, 0, 0, 0);
        one.at(0, 0) = std::move(answer);
        return Variant(std::move(one));
    } catch (...) {
        // A login that failed leaves nobody logged in.
        if (login) userInfo_->call("clear");
        throw;
    }
}

uint64_t ModuleHost::sessionParty() const {
    if (!keeper_) return 0;
    std::vector<Variant> none;
    // Going through uint32_t keeps a negative value within 32 bits: -1 becomes 4294967295 and is
    // not sign-extended to 64 bits.
    return static_cast<uint32_t>(keeper_->invoke(partyId_, PropertyGet, none).toI4());
}

void ModuleHost::learnUser(const Variant& fields, const Variant& answer) {
    // Cleared before the checks, so an answer of another shape or without rows leaves no earlier
    // user behind.
    userInfo_->call("clear");
    const Variant& rows = answer.deref();
    const Variant& names = fields.deref();
    if (!rows.isArray() || rows.array().dims() != 2 || rows.array().size() == 0) return;
    if (!names.isArray() || names.array().dims() != 1) return;
    const SafeArray& r = rows.array();
    const SafeArray& n = names.array();
    // Only the first row describes the user; further rows are ignored.
    const int32_t row = r.lbound(1);
    int32_t column = r.lbound(2);
    // Names and columns are paired by position, since their lower bounds may differ: names 0 to 2
    // go with columns 1 to 3. The shorter side ends the loop.
    for (int32_t i = n.lbound(1); i <= n.ubound(1) && column <= r.ubound(2); ++i, ++column)
        userInfo_->call("add", {n.at(i).toText(), r.at(row, column)});
}

// Empties only the user information; the modules and their commands stay ready for the next login.
void ModuleHost::logout() {
    requireInit();
    userInfo_->call("clear");
}

}  // namespace quellon::modulehost
