/*
 * Runs one session: it starts once the global objects and the init list are both there, taking the
 * shared tree from the global objects and making a component table and tree data of its own. A
 * request is a chain of queued messages that processMessages delivers in separate runs, with the
 * page rendered by the tree between them. The shared tree turns names into component IDs, the
 * session's table turns IDs into objects, and calls that depend on the session's state pass that
 * state along. To end, kill comes first and KillGlobalObjects second, because kill still needs the
 * global objects the latter drops.
 */
#include "runtime/session2/qlap_session2.h"

#include <cerrno>
#include <optional>

#include "platform/automation/factory.h"
#include "platform/os/clock.h"
#include "platform/text/casefold.h"
#include "runtime/apptree/watch.h"
#include "runtime/session/helpers/page_head.h"
#include "runtime/session/helpers/session_renewal.h"
#include "runtime/session/helpers/session_text.h"
#include "runtime/session/helpers/tag_inits.h"
#include "runtime/session/helpers/message_ids.h"
#include "runtime/session2/comp_table.h"

using quellon::AutomationError;
using quellon::Ref;
using quellon::Variant;
namespace text = quellon::text;

// The table is built once, on the first call. Entries sharing a number reach one property, as the
// get and put of id do under 18. KillGlobalObjects reads getRefCount by name through this table,
// so that name has to stay.
const quellon::ClassInfo& TQLApSession2::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<TQLApSession2>("QLAp.QLApSession2", "{A574AB1F-2BF6-4235-A974-D9701C9D9055}",
                                              "TQLApSession2")
            .method("writeErrorLine", 1, &TQLApSession2::writeErrorLine)
            .method("SetGlobalObjects", 2, &TQLApSession2::SetGlobalObjects)
            .method("onRequest", 3, &TQLApSession2::onRequest)
            .method("setInitList", 4, &TQLApSession2::setInitList)
            .method("writeLogLine", 5, &TQLApSession2::writeLogLine)
            .method("sendMessage", 6, &TQLApSession2::sendMessage)
            .outMethod("getComponent", 7, &TQLApSession2::getComponent)
            .outMethod("getText", 8, &TQLApSession2::getText)
            .get("localizer", 9, &TQLApSession2::localizer)
            .get("isconn", 10, &TQLApSession2::isconn)
            .outMethod("getService", 11, &TQLApSession2::getService)
            .outMethod("getInitValue", 12, &TQLApSession2::getInitValue)
            .outMethod("getParentComponent", 13, &TQLApSession2::getParentComponent)
            .outMethod("getChildComponents", 14, &TQLApSession2::getChildComponents)
            .get("getRefCount", 15, &TQLApSession2::refCountProperty)
            .get("refCount", 15, &TQLApSession2::refCountProperty)  // the first generation's name
            .method("kill", 16, &TQLApSession2::kill)
            .get("id", 18, &TQLApSession2::id)
            .put("id", 18, &TQLApSession2::setId)
            .outMethod("getFocusedComponent", 17, &TQLApSession2::getFocusedComponent)
            .method("KillGlobalObjects", 19, &TQLApSession2::KillGlobalObjects)
            .outMethod("getSessionArchitecture", 20, &TQLApSession2::getSessionArchitecture)
            .get("outputResponse", 21, &TQLApSession2::outputResponse)
            .put("outputResponse", 21, &TQLApSession2::setOutputResponse)
            .outMethod("createObject", 22, &TQLApSession2::createObject)
            .method("addBroadcastListener", 23, &TQLApSession2::addBroadcastListener)
            .outMethod("referencesCount", 24, &TQLApSession2::refCountProperty)
            .outMethod("renewSessionID", 25, &TQLApSession2::renewSessionID)
            .method("setCookie", 26, &TQLApSession2::setCookie)
            .outMethod("getMadeComponents", 27, &TQLApSession2::getMadeComponents);
    return info;
}

// The queue lives from here until kill. A null queue therefore means a killed session: sendMessage
// logs an error for it and processMessages simply returns.
TQLApSession2::TQLApSession2() : queue_(std::make_unique<TMessageQueue>()) {}

TQLApSession2::~TQLApSession2() = default;

// ---- logging ----

std::string TQLApSession2::source(const char* method) const { return "TQLApSession2(" + id_ + ")." + method; }

void TQLApSession2::log(int32_t level, const std::string& source, const std::string& text) {
    writeLogLine(level, source, 0, text);
}

// Does nothing without a log manager and lets no standard exception out, so the catch blocks here
// can call it freely.
void TQLApSession2::writeLogLine(int32_t type, const std::string& method, int32_t code, const std::string& text) {
    if (!logManager_.isObject() || !logManager_.object()) return;
    try {
        logManager_.object()->call("WriteLogLine", {type, method, code, text});
    } catch (const std::exception&) {
        // A failing log manager must not take the request down with it.
    }
}

// Unlike writeLogLine, this passes an exception from the log manager on to the caller.
void TQLApSession2::writeErrorLine(int32_t id, const std::string& text) {
    if (!logManager_.isObject() || !logManager_.object()) return;
    logManager_.object()->call("WriteErrorLine", {id, text});
}

std::string TQLApSession2::initText(const std::string& key) { return getInitValue(key).toText(); }

// Only "true" in any letter case or exactly "1" switches on: "TRUE" gives true, while "yes" and
// "01" give false.
bool TQLApSession2::initSwitch(const std::string& key) {
    std::string value = initText(key);
    return text::iequals(value, "true") || value == "1";
}

// Throws instead of handing out a null reference, which is the state before startSession and after
// KillGlobalObjects. The callers' own catch blocks turn the exception into a log line or pass it
// on.
IAppTreeManager& TQLApSession2::tree() {
    if (!tree_) throw AutomationError(quellon::E_FAIL, "The session has no application tree manager.");
    return *tree_;
}

ICompTable& TQLApSession2::table() {
    if (!table_) throw AutomationError(quellon::E_FAIL, "The session has no component table.");
    return *table_;
}

IQLApTreeData& TQLApSession2::data() {
    if (!treeData_) throw AutomationError(quellon::E_FAIL, "The session has no tree data.");
    return *treeData_;
}

// ---- life ----

void TQLApSession2::SetGlobalObjects(const Variant& globalObjects) {
    globals_ = globalObjects.deref();
    quellon::Object& g = quellon::objectOf(globals_, "SetGlobalObjects");
    logManager_ = g.call("getValueByKey", {"LogManager"});
    texts_.set(g.call("getValueByKey", {"TextManager"}));
    // The session is the sender of its own messages and stands in the global
    // objects; KillGlobalObjects gives this reference up.
    self_ = Ref<quellon::Object>(this);
    g.call("add", {"session", self_});
    globalsSet_ = true;
    // On the first call this is still false, since setInitList cannot succeed before the global
    // objects are set. A later repeated call does reach startSession, which tries again only if
    // the earlier start failed.
    if (initListSet_) startSession();
}

void TQLApSession2::setInitList(const Variant& initList) {
    initList_ = initList.deref();
    quellon::Object& g = quellon::objectOf(globals_, "setInitList: the global objects are not set");
    // The same list goes in under two keys, so a lookup by either name finds it. Both are there
    // before startSession hands the global objects to the localizer and the component table.
    g.call("add", {"initList", initList_});
    g.call("add", {"initTable", initList_});
    initListSet_ = true;
    if (globalsSet_) startSession();
}

void TQLApSession2::startSession() {
    // The stopwatch writes to the log manager; without one there is nobody to tell.
    std::optional<TWatch> watch;
    if (logManager_.isObject() && logManager_.object()) {
        watch.emplace("Session starting time", logManager_);
        watch->startWatch();
    }
    // The flag is set as the last step of a start that went through, so a failed start leaves it
    // false and may be repeated; a second start after a good one is only logged.
    if (started_) {
        log(3, source("startSession"), "Internal error. Cannot start the Session twice.");
    } else {
        try {
            // The switches are read before any component exists, because sendMessage consults
            // belatedInstancing_ and a component may send while it is being created.
            broadcastOnlyToListeners_ = initSwitch("BroadcastOnlyToListeners");
            belatedInstancing_ = initSwitch("BelatedInstancing");
            performanceDiagnostics_ = initSwitch("diagnostics.performance");

            tree_.set(quellon::objectOf(globals_, "startSession").call("getValueByKey", {"AppTreeManager"}));
            if (!tree_) throw AutomationError(quellon::E_NOINTERFACE, "The global object AppTreeManager is not an application tree manager.");

            treeData_.set(quellon::createObject(qlap::TCompTreeData::staticClassInfo().clsid()));

            Ref<quellon::Object> localizer = quellon::createObject("QApComp.CLocalizer");
            language_.set(localizer);
            localizer->call("init", {globals_});

            table_.set(quellon::createObject(qlap::TCompTable::staticClassInfo().clsid()));
            // Must follow the tree and the localizer and precede createMainComponents, which makes
            // its components through this table.
            table_->init(*tree_, self_.toObject(), globals_);

            createMainComponents();
            // The main components were created with sendInitMessages false; this separate pass
            // comes after all of them exist, so initialising one can find the others.
            table_->initComponents(*tree_);
            loadBroadcastListeners();
            started_ = true;
        } catch (const std::exception& e) {
            log(3, source("startSession"), std::string("Internal error. Cannot start The Session. Error message: ") + e.what());
        }
    }
    // Reached after a failed start too, since the catch above ends inside the else branch.
    if (watch) watch->stopWatch(true);
}

// Creates main.main first and then its direct children, going by the tree's name-to-ID table. An
// Empty child list leaves the root alone. The first child that fails ends the loop, and
// startSession logs the exception.
void TQLApSession2::createMainComponents() {
    int32_t root = tree().getComponentID("main.main");
    Variant children = tree().getChildComponentIDs("main.main");
    table().createComponent(root, false);
    if (children.isEmpty()) return;
    quellon::Object& c = quellon::objectOf(children, "createMainComponents");
    int32_t n = c.call("count").toI4();
    for (int32_t i = 0; i < n; ++i) {
        std::string name;
        try {
            name = c.call("getKeyByIndex", {i}).toText();
            table().createComponent(c.call("getValueByIndex", {i}).toI4(), false);
        } catch (const std::exception&) {
            // The name is still empty here if reading the key itself was what failed.
            throw AutomationError(quellon::E_FAIL,
                                  "[QLApSession2.createMainComponents] Cannot create the instance of component. Name: " + name);
        }
    }
}

void TQLApSession2::kill() {
    // Components are released first, while the queue, the localizer and the global objects are
    // still there for them to use.
    if (table_) table_->releaseComponents();
    try {
        moduleHost_ = Variant();
        queue_.reset();
        // The keys are addresses of queued messages, so they must not outlive the queue: a later
        // message could get the same address.
        initMessageCut_.clear();
        if (quellon::Object* localizer = language_.object()) localizer->call("kill");
        // Gives up the session reference held in the global objects; the count taken in
        // KillGlobalObjects presumes it is gone.
        if (globals_.isObject() && globals_.object()) globals_.object()->call("add", {"session", Variant()});
        language_.reset();
        table_.reset();
    } catch (const std::exception&) {
        // The outer session goes on with KillGlobalObjects, which releases the rest.
    }
    // Set even when a step above threw, so that onRequest turns down later requests with a logged
    // error.
    killed_ = true;
}

void TQLApSession2::KillGlobalObjects() {
    tree_.reset();
    table_.reset();
    treeData_.reset();
    globals_ = Variant();
    initList_ = Variant();
    texts_.reset();
    if (self_.isObject() && self_.object()) {
        // The outer session and the self reference are the only ones expected.
        int32_t count = self_.object()->get("getRefCount").toI4();
        // With a count of 5 the line reports [3], the references beyond the two expected.
        if (count > 2)
            writeLogLine(3, source("killGlobalObjects"), 0,
                         "Error: The application is not releasing some pointers to the Session object. [" +
                             std::to_string(count - 2) + "]");
    }
    // Released only now, because the report above still needs it.
    logManager_ = Variant();
    // Last: this may be the reference that keeps the session alive.
    Variant self = std::move(self_);
    // The local gives up its reference at the closing brace, after the last use of a member, so
    // the object may be destroyed there without being touched again.
    self_ = Variant();
}

// ---- the request road ----

void TQLApSession2::sendPhase(int32_t id, const char* receiver, int32_t flags, const Variant& data) {
    sendMessage(id, self_, receiver, flags, data);
}

// Falls back to a plain body tag when bodyTagWith yields none; the collected body parameters are
// then left out of the page.
std::string TQLApSession2::makeBodyTag(const std::string& bodyTagValue) {
    if (auto tag = bodyTagWith(bodyTagValue, bodyParameters_)) return *tag;
    log(3, source("makeBodyTag"),
        "Bad parameter \"bodytag\" in INI file: bodytag=\"" + std::string(text::trim(bodyTagValue)) + "\"");
    return "<body>";
}

std::string TQLApSession2::pageHead() {
    std::string bodyTag = initText("bodytag");
    bodyTag = makeBodyTag(bodyTag.empty() ? "<body>" : bodyTag);
    // The leading :: picks the free helper over this method of the same name. Head lines and body
    // parameters are collected by processMessages, so the head must be built after the
    // BEFORE_RENDER run.
    return ::pageHead("<title>Quellon 2000</title>\r\n<meta name=\"GENERATOR\" content=\"Quellon 2000\">\r\n",
                      initText("htmlheader"), headLines_, bodyTag, formTagFor(initText("formtag"), initText("qlscall")));
}

void TQLApSession2::onRequest(const Variant& request, quellon::InOut<Variant> response, int32_t access) {
    std::lock_guard lock(requestLock_);
    try {
        if (killed_) throw AutomationError(quellon::E_UNEXPECTED, "The session has been killed.");
        sendPhase(msg::REQUEST_BEGIN, "main.main", msg::ALL_BELOW, request);
        // Phases are only queued here, nothing is delivered yet. Access 4 queues REQUEST_BEGIN,
        // INIT_LINKS and INIT_ACCESS in that order; a value outside 0 to 4 leaves REQUEST_BEGIN
        // alone.
        switch (access) {
        case 0: sendPhase(msg::INIT_LINKS, "main.main", msg::ALL_BELOW, request); break;
        case 1:
        case 3: sendPhase(msg::INIT_ACCESS, "main.main", msg::ALL_BELOW, request); break;
        case 2: sendPhase(msg::PROCESS_FORM, "main.main", msg::FOCUSED_VISIBLE, request); break;
        case 4:
            sendPhase(msg::INIT_LINKS, "main.main", msg::ALL_BELOW, request);
            sendPhase(msg::INIT_ACCESS, "main.main", msg::ALL_BELOW, request);
            break;
        default: break;
        }
        // Runs until the queue is empty, including what recipients send meanwhile, so
        // BEFORE_RENDER is queued only after the request's phase has played out.
        processMessages();
        sendPhase(msg::BEFORE_RENDER, "Main.Main", msg::FOCUSED_VISIBLE, Variant());
        processMessages();

        std::string page = pageHead();
        try {
            // The page is replaced only if rendering succeeds. After an exception it is still the
            // bare head, which the closing tags below complete.
            page = tree().getResponse(page, data(), table());
        } catch (const std::exception& e) {
            log(3, "TQLApSession2.getResponse", std::string("Error: ") + e.what());
        }
        page += "</form>\r\n</body>\r\n</html>";
        quellon::objectOf(response.value(), "onRequest").put("content", page);

        sendPhase(msg::AFTER_RENDER, "Main.Main", msg::FOCUSED_VISIBLE, Variant());
        sendPhase(msg::REQUEST_END, "Main.Main", msg::ALL_BELOW, Variant());
        // Cleared just before the last run, so only text set while AFTER_RENDER and REQUEST_END
        // are handled can replace the rendered page.
        outputResponse_.clear();
        processMessages();
        if (!outputResponse_.empty()) quellon::objectOf(response.value(), "onRequest").put("content", outputResponse_);
        if (!cookies_.empty()) quellon::objectOf(response.value(), "onRequest").put("cookies", quellon::makeArray(cookies_));
    } catch (const std::exception& e) {
        log(3, source("onRequest"), std::string("Error: ") + e.what());
    }
    // Outside the try, so a failed request does not leave its cookies to the next one.
    cookies_.clear();
}

// ---- services for components ----

Variant TQLApSession2::getComponent(const std::string& name) { return table().getComponent(tree().getComponentID(name)); }

Variant TQLApSession2::getParentComponent(const std::string& childName) {
    return table().getComponent(tree().getParentComponentID(childName));
}

// Returns a new table from child name to component object, built from the tree's table of names
// and IDs. That one holds IDs only and is not altered.
Variant TQLApSession2::getChildComponents(const std::string& parentName) {
    Variant ids = tree().getChildComponentIDs(parentName);
    if (!ids.isObject() || !ids.object())
        throw AutomationError(quellon::E_INVALIDARG, "Cannot find component with specified name. [Component name: " + parentName + "]");
    quellon::Object& children = *ids.object();
    Ref<quellon::Object> result = quellon::createObject("QApLib.HTable");
    int32_t n = children.call("count").toI4();
    for (int32_t i = 0; i < n; ++i)
        result->call("add", {children.call("getKeyByIndex", {i}),
                             table().getComponent(children.call("getValueByIndex", {i}).toI4())});
    return result;
}

Variant TQLApSession2::getMadeComponents() {
    const Variant ids = table().getExistIDs();
    // Returns Empty for no components, as the matrix below would otherwise get an upper bound of
    // -1.
    if (!ids.isArray() || ids.array().elements().empty()) return Variant();
    const Variant pattern = tree().sharedCompTablePattern();
    const quellon::SafeArray& p = pattern.array();
    const int32_t n = static_cast<int32_t>(ids.array().elements().size());
    quellon::SafeArray rows = quellon::SafeArray::matrix(0, n - 1, 0, 3);
    // Row i describes the i-th made component, not pattern row i: with IDs 0 and 4, row 1 is
    // filled from pattern row 4.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = ids.array().elements()[static_cast<size_t>(i)].toI4();
        rows.at(i, 0) = p.at(id, 0);
        rows.at(i, 1) = p.at(id, 1);
        rows.at(i, 2) = table().getComponent(id);
        // A copy, because the pattern's tables may be shared by every session and the caller could
        // change what it gets.
        rows.at(i, 3) = copyTable(p.at(id, 2));
    }
    return Variant(std::move(rows));
}

Variant TQLApSession2::getFocusedComponent(const std::string& name) {
    return table().getComponent(tree().getFocusedComponentID(name, data()));
}

bool TQLApSession2::getSessionArchitecture(quellon::Out<Variant> treeArray) {
    treeArray = tree().buildComponentTree(table());
    return true;
}

Variant TQLApSession2::getInitValue(const std::string& key) {
    if (!initList_.isObject() || !initList_.object()) return Variant();
    return initList_.object()->call("getValueByKey", {key});
}

Variant TQLApSession2::getService(const std::string& serviceName) {
    if (!globals_.isObject() || !globals_.object()) return Variant();
    return globals_.object()->call("getValueByKey", {serviceName});
}

std::string TQLApSession2::getText(const std::string& key) {
    return sessionText(key, language_, texts_);
}

// Stores the new ID before returning it, so later log sources carry it as well. A missing user is
// passed on as empty text.
std::string TQLApSession2::renewSessionID(bool loggedIn, std::optional<std::string> user) {
    id_ = renewedSessionId(globals_, id_, loggedIn, user.value_or(std::string()));
    return id_;
}

void TQLApSession2::setCookie(const std::string& name, const std::string& value, int32_t days) {
    // A record as the response writer reads it: domain, expiry, name, path, secure, value. The whole
    // site's path, as the session's own cookies have; no expiry keeps it while the browser runs.
    const Variant expires = days > 0 ? Variant(quellon::Date{quellon::os::nowAsDate() + days}) : Variant();
    // The name must stay at index 2, where the erase below looks for it. Dates count in days, so 7
    // expires a week from now; 0 or less gives no expiry.
    Variant record = quellon::makeArray({std::string(), expires, name, std::string("/"), false, value});
    // The last call for a name wins within a request; names differing in letter case count as
    // different cookies.
    std::erase_if(cookies_, [&](const Variant& c) { return c.array().at(2).toText() == name; });
    cookies_.push_back(std::move(record));
}

// Makes the connector on first use and keeps it until kill. If creating it fails, the error is
// logged, Empty is returned and the next call tries again.
Variant TQLApSession2::isconn() {
    if (moduleHost_.isObject() && moduleHost_.object()) return moduleHost_;
    try {
        Ref<quellon::Object> host = quellon::createObject(initText("ISConnClassInterface"));
        // Stored before init, so a call to isconn made during init gets this same object instead
        // of creating a second one.
        moduleHost_ = host;
        host->call("init", {globals_});
        log(1, "TQLApSession2.getIsConn", "New instance of ISConnector created.");
    } catch (const std::exception& e) {
        writeLogLine(3, source("getISConn"), errno, std::string("Cannot initialize ISConnector. [") + e.what() + "]");
    }
    return moduleHost_;
}

Ref<quellon::Object> TQLApSession2::createObject(const std::string& progId) { return quellon::createObject(progId); }
