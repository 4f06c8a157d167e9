/*
 * Keeps the current component tree for all sessions and replaces it when the server hands over new
 * settings. The global objects and the init values may arrive in either order: the tree is built
 * once both are there, and again after each later call that sets one of them. setMutex_ lets one
 * such call run at a time, while mutex_ is held briefly around the shared fields. A session's call
 * takes a shared pointer to the tree, wraps the session's own data in a SessionAccess and forwards
 * to the tree, so a replaced tree lives on until the calls using it end.
 */
#include "runtime/apptree/app_tree_manager.h"

#include <charconv>
#include <optional>

#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"

using quellon::AutomationError;
using quellon::Out;
using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace {

// Accepts a whole decimal int32_t or nothing. from_chars takes a minus but no plus, so one leading
// plus is removed first: +12 gives 12 and -3 gives -3, while 12a, an empty text and 99999999999
// give no value.
std::optional<int32_t> parseInteger(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

const quellon::ClassInfo& TAppTreeManager::staticClassInfo() {
    // Made once, at the first call. Methods that need session data are bound in their ByName form,
    // such as getResponseByName, which takes that data as Variants; callers that bind by number
    // rely on the numbers staying as they are.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<TAppTreeManager>("AppTreeSvc.AppTreeManager", "{2E797430-6790-42D3-BFD0-A206EE6C05C2}",
                                                "TAppTreeManager")
            .threading("Free")
            .outMethod("getCompTablePattern", 1, &TAppTreeManager::getCompTablePattern)
            .outMethod("getComponentID", 2, &TAppTreeManager::getComponentID)
            .outMethod("getParentComponentID", 3, &TAppTreeManager::getParentComponentID)
            .outMethod("getChildComponentIDs", 4, &TAppTreeManager::getChildComponentIDs)
            .outMethod("getFocusedComponentID", 5, &TAppTreeManager::getFocusedComponentIDByName)
            .method("getTreeArchitecture", 6, &TAppTreeManager::getTreeArchitectureByName)
            .method("setComponentFocus", 7, &TAppTreeManager::setComponentFocusByName)
            .outMethod("getMsgReceiverIDs", 8, &TAppTreeManager::getMsgReceiverIDsByName)
            .outMethod("getResponse", 9, &TAppTreeManager::getResponseByName)
            .outMethod("buildComponentTree", 10, &TAppTreeManager::buildComponentTreeByName)
            .outMethod("getNotBelatedInstancingIDs", 11, &TAppTreeManager::getNotBelatedInstancingIDs)
            .outMethod("getBroadcastListeners", 12, &TAppTreeManager::getBroadcastListeners)
            // The server's service interface has no dispatch ids of its own; these keep clear of the sessions' ones.
            .outMethod("initService", 101, &TAppTreeManager::initService)
            .outMethod("setGlobalObjects", 102, &TAppTreeManager::setGlobalObjects)
            .outMethod("setInitValues", 103, &TAppTreeManager::setInitValues)
            .outMethod("quitService", 104, &TAppTreeManager::quitService)
            .method("releaseGlobalObjects", 105, &TAppTreeManager::releaseGlobalObjectsByName)
            .method("refreshService", 106, &TAppTreeManager::refreshServiceByName);
    return info;
}

// ---- state ----

std::shared_ptr<const TAppTree> TAppTreeManager::tree() const {
    std::shared_lock lock(mutex_);
    return tree_;
}

Variant TAppTreeManager::initList() const {
    std::shared_lock lock(mutex_);
    return initList_;
}

Variant TAppTreeManager::globalObjects() const {
    std::shared_lock lock(mutex_);
    return globals_;
}

// Callers use the tree through the returned pointer, which keeps it alive for the whole call even
// if a rebuild or releaseGlobalObjects drops it meanwhile.
std::shared_ptr<const TAppTree> TAppTreeManager::currentTree() const {
    std::shared_ptr<const TAppTree> t = tree();
    if (!t) throw AutomationError(quellon::E_FAIL, "AppTreeManager: the component tree is not built.");
    return t;
}

void TAppTreeManager::log(int32_t level, const std::string& source, const std::string& text) const {
    Variant logManager;
    {
        // Only the copy is made under the lock; the log manager is called without it. The caller
        // must not hold mutex_ exclusively, or this shared lock would wait for its own thread.
        std::shared_lock lock(mutex_);
        logManager = logManager_;
    }
    quellon::objectOf(logManager, "WriteLogLine").call("WriteLogLine", {level, source, 0, text});
}

// ---- the server's service interface ----

bool TAppTreeManager::initService(const std::string&, const Variant& logManager) {
    // Lock order: setMutex_ first, then mutex_. A method taking them the other way round could
    // deadlock with this one.
    std::lock_guard set(setMutex_);
    std::unique_lock lock(mutex_);
    logManager_ = logManager;
    return true;
}

// Fills a new table of global objects from the server's matrix and picks the template manager out
// of it. The answer tells only whether that worked; errors of the build that may follow are logged
// by buildTree.
bool TAppTreeManager::setGlobalObjects(const Variant& globalObjects) {
    std::lock_guard set(setMutex_);
    bool ok = true;
    try {
        Ref<quellon::Object> table = quellon::createObject("QApLib.HTable");
        {
            std::unique_lock lock(mutex_);
            globals_ = table;
        }
        const Variant& g = globalObjects.deref();
        // Any other shape is no error: the table just stays empty.
        if (g.isArray() && g.array().dims() == 2) {
            const SafeArray& a = g.array();
            // The key stands in the first column and the object four columns further, counted from
            // the array's own lower bound: columns 0 and 4, or 1 and 5 when it starts at 1.
            int32_t keyColumn = a.lbound(2);
            for (int32_t row = a.lbound(1); row <= a.ubound(1); ++row)
                table->call("add", {a.at(row, keyColumn).toText(), a.at(row, keyColumn + 4)});
        }
        Variant templateManager = table->call("getValueByKey", {"template"});
        std::unique_lock lock(mutex_);
        templateManager_ = templateManager;
    } catch (const std::exception& e) {
        log(3, "TAppTreeManager.setGlobalObjects", std::string("Error: ") + e.what());
        ok = false;
    }
    // Set even after an error, so the build goes ahead with whatever was taken over.
    globalsSet_ = true;
    if (initValuesSet_) buildTree();
    return ok;
}

// Turns an array of name=value lines into the init list. The answer is false when the input is not
// a one-dimensional array or a line fails, yet the list is still published with the lines added
// before the error.
bool TAppTreeManager::setInitValues(const Variant& initValues) {
    std::lock_guard set(setMutex_);
    bool ok = false;
    Ref<quellon::Object> list;
    try {
        list = quellon::createObject("QApLib.HTable");
    } catch (const std::exception& e) {
        log(3, "AppTreeManager.setInitValues.1", std::string("Error: ") + e.what());
    }
    const Variant& v = initValues.deref();
    if (v.isArray() && v.array().dims() == 1) {
        try {
            for (const Variant& element : v.array().elements()) {
                std::string line = element.toText();
                // Splits at the first equals sign, trimming the name but not the value: " path =
                // a=b" gives the name "path" and the value " a=b". Lines without the sign are
                // skipped.
                size_t eq = line.find('=');
                if (eq == std::string::npos) continue;
                quellon::objectOf(Variant(list), "setInitValues")
                    .call("add", {std::string(text::trim(std::string_view(line).substr(0, eq))), line.substr(eq + 1)});
            }
            ok = true;
        } catch (const std::exception& e) {
            log(3, "AppTreeManager.setInitValues.2", std::string("Error: ") + e.what());
        }
    }
    {
        // Published once filled, so that no session reads a half-made list.
        std::unique_lock lock(mutex_);
        // Empty when the table could not be created.
        initList_ = list ? Variant(list) : Variant();
    }
    initValuesSet_ = true;
    // Whichever of the two setters comes second starts the first build.
    if (globalsSet_) buildTree();
    return ok;
}

// Called with setMutex_ held. The setters write the log manager, globals, init list and template
// manager only under that mutex, so they can be read here without mutex_.
void TAppTreeManager::buildTree() {
    try {
        quellon::Object& globals = quellon::objectOf(globals_, "initList");
        // The same list is entered under both names.
        globals.call("add", {"initList", initList_});
        globals.call("add", {"initTable", initList_});
        // Built aside while sessions go on using the old tree. If an error comes before this
        // point, the old tree stays in place.
        auto fresh = std::make_shared<TAppTree>(logManager_, initList_, templateManager_);
        // A build that fails halfway still replaces the old tree: it answers from what it holds.
        auto publish = [&] {
            std::unique_lock lock(mutex_);
            tree_ = fresh;
        };
        try {
            fresh->loadComponents();
        } catch (...) {
            publish();
            // Passed on to the outer handler, which logs it; the server's call does not see the
            // exception.
            throw;
        }
        publish();
    } catch (const std::exception& e) {
        log(3, "TAppTreeManager.init", std::string("Error: ") + e.what());
    }
}

// Gives up the server's objects but leaves tree_ in place, so sessions still get answers from it;
// the tree holds its own references to the managers it was built with.
bool TAppTreeManager::quitService() {
    std::lock_guard set(setMutex_);
    std::unique_lock lock(mutex_);
    templateManager_ = Variant();
    logManager_ = Variant();
    globals_ = Variant();
    initList_ = Variant();
    listeners_ = Variant();
    return true;
}

// Also drops the tree, after which currentTree throws until another one is built. Clearing the
// globals matters because that table can hold this manager itself, and the two would keep each
// other alive.
void TAppTreeManager::releaseGlobalObjects() {
    std::lock_guard set(setMutex_);
    std::unique_lock lock(mutex_);
    globals_ = Variant();
    initList_ = Variant();
    tree_.reset();
}

// ---- the sessions' interface ----

Variant TAppTreeManager::getCompTablePattern() { return currentTree()->getCompTablePattern(); }

// Hands out the tree's own tables without copying them for the caller, who must copy a table
// before changing it.
Variant TAppTreeManager::sharedCompTablePattern() { return currentTree()->sharedCompTablePattern(); }

int32_t TAppTreeManager::getComponentID(const std::string& name) { return currentTree()->getComponentID(name); }

int32_t TAppTreeManager::getParentComponentID(const std::string& childName) {
    return currentTree()->getParentComponentID(childName);
}

Variant TAppTreeManager::getChildComponentIDs(const std::string& parentName) {
    return currentTree()->getChildComponentIDs(parentName);
}

int32_t TAppTreeManager::getFocusedComponentID(const std::string& name, IQLApTreeData& compTreeData) {
    // Only the session's tree data is passed to this call, so the component table is null.
    SessionAccess session(&compTreeData, nullptr);
    return currentTree()->getFocusedComponentID(name, session);
}

void TAppTreeManager::setComponentFocus(const std::string& receiver, IQLApTreeData& compTreeData, ICompTable& compTable) {
    SessionAccess session(&compTreeData, &compTable);
    currentTree()->setComponentFocus(receiver, session);
}

Variant TAppTreeManager::getMsgReceiverIDs(const Variant& msg, IQLApTreeData& compTreeData, ICompTable& compTable) {
    SessionAccess session(&compTreeData, &compTable);
    return currentTree()->getMsgReceiverIDs(msg, session);
}

bool TAppTreeManager::msgReceiverIDs(int32_t id, const std::string& receiver, int32_t flags, IQLApTreeData& compTreeData,
                                     ICompTable& compTable, std::vector<int32_t>& ids) {
    SessionAccess session(&compTreeData, &compTable);
    return currentTree()->msgReceiverIDs(id, receiver, flags, session, ids);
}

std::string TAppTreeManager::getResponse(const std::string& responsePrefix, IQLApTreeData& compTreeData,
                                         ICompTable& compTable) {
    SessionAccess session(&compTreeData, &compTable);
    return currentTree()->getResponse(responsePrefix, session);
}

Variant TAppTreeManager::buildComponentTree(ICompTable& compTable) {
    // The reverse case: the architecture is built from the component table, without tree data.
    SessionAccess session(nullptr, &compTable);
    return currentTree()->buildComponentTree(session);
}

Variant TAppTreeManager::getNotBelatedInstancingIDs() { return currentTree()->getNotBelatedInstancingIDs(); }

// Collects pairs of component ID and name from the init list's BroadcastListener entries. The key
// BroadcastListener.12 with the value a,b gives the pairs (12, a) and (12, b). A result with pairs
// is cached in listeners_; an empty one is not, so the list is then read again at the next call.
Variant TAppTreeManager::getBroadcastListeners() {
    Variant initList;
    {
        std::shared_lock lock(mutex_);
        if (listeners_.isArray()) return listeners_;
        // The list is copied out so that the scan below runs without the lock, which log() also
        // needs to take.
        initList = initList_;
    }
    quellon::Object& list = quellon::objectOf(initList, "getBroadcastListeners");
    static constexpr std::string_view prefix = "BroadcastListener.";
    std::vector<Variant> pairs;
    int32_t n = list.call("count").toI4();
    for (int32_t i = 0; i < n; ++i) {
        std::string key = list.call("getKeyByIndex", {i}).toText();
        if (!text::iequals(text::charSlice(key, 0, prefix.size()), prefix)) continue;
        // Reads at most ten characters after the prefix, enough for the largest int32_t,
        // 2147483647.
        std::optional<int32_t> id = parseInteger(text::trim(text::charSlice(key, prefix.size(), 10)));
        if (!id) {
            log(3, "AppTreeManager.getBroadcastListeners",
                "Error: Incorrect syntax of the BroadcastListener in the initialization file.");
            continue;
        }
        // A negative ID is well-formed and is skipped without a log line.
        if (*id < 0) continue;
        TStringTokenizer names(list.call("getValueByIndex", {i}).toText(), ",");
        while (names.hasMoreTokens()) pairs.push_back(quellon::makeArray({*id, names.nextToken()}));
    }
    if (pairs.empty()) return Variant();
    Variant found = quellon::makeArray(std::move(pairs));
    // Two sessions may have read the list at once; the first to finish fills the cache.
    std::unique_lock lock(mutex_);
    // The later of two finishers discards its own result and answers the cached one, so both
    // callers get the same list.
    if (!listeners_.isArray()) listeners_ = std::move(found);
    return listeners_;
}

// ---- by name ----

int32_t TAppTreeManager::getFocusedComponentIDByName(const std::string& name, const Variant& compTreeData) {
    // The ByName methods differ from their namesakes above only in how the SessionAccess is made,
    // from Variants instead of interface references; both end in the same call on the tree, so a
    // change to one form belongs in the other.
    SessionAccess session(compTreeData, Variant());
    return currentTree()->getFocusedComponentID(name, session);
}

void TAppTreeManager::setComponentFocusByName(const std::string& receiver, const Variant& compTreeData,
                                              const Variant& compTable) {
    SessionAccess session(compTreeData, compTable);
    currentTree()->setComponentFocus(receiver, session);
}

Variant TAppTreeManager::getMsgReceiverIDsByName(const Variant& msg, const Variant& compTreeData, const Variant& compTable) {
    SessionAccess session(compTreeData, compTable);
    return currentTree()->getMsgReceiverIDs(msg, session);
}

std::string TAppTreeManager::getResponseByName(const std::string& responsePrefix, const Variant& compTreeData,
                                               const Variant& compTable) {
    SessionAccess session(compTreeData, compTable);
    return currentTree()->getResponse(responsePrefix, session);
}

Variant TAppTreeManager::buildComponentTreeByName(const Variant& compTable) {
    // Tree data is left Empty here, matching the null pointer in buildComponentTree.
    SessionAccess session(Variant(), compTable);
    return currentTree()->buildComponentTree(session);
}
