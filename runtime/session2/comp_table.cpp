/*
 * Keeps one session's components in a table with a row for each row of the application's pattern,
 * and makes them up front or on first use. init must come first, since it takes the pattern that
 * sizes the table. Lookups then go through entry, which has createComponent fill a row that holds
 * no component. Failures of single components are logged through the session and not thrown, so
 * one broken component does not stop the others. A small second class remembers the focused child
 * of each parent.
 */
#include "runtime/session2/comp_table.h"

#include <stdexcept>

#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"
#include "runtime/session/helpers/tag_inits.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace qlap {

// Callers by name reach init and initComponents through wrappers, which turn the variants into
// typed links and then call the early-bound members.
const quellon::ClassInfo& TCompTable::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<TCompTable>("QLAp.CompTable", "{749AE97A-EDCB-433B-BAF4-E97D9E6B913F}", "TCompTable")
            .method("init", 1, &TCompTable::initByName)
            .outMethod("getComponent", 2, &TCompTable::getComponent)
            .method("createComponent", 3, &TCompTable::createComponent)
            .outMethod("componentExists", 4, &TCompTable::componentExists)
            .method("addInitMessage", 5, &TCompTable::addInitMessage)
            .outMethod("getExistIDs", 6, &TCompTable::getExistIDs)
            .method("releaseComponents", 7, &TCompTable::releaseComponents)
            .method("initComponents", 8, &TCompTable::initComponentsByName);
    return info;
}

// An exception must not leave a destructor, so the release and the clearing of the init messages
// each catch their own, and a failure in the first does not skip the second. After an earlier
// release the first step finds nothing left to do.
TCompTable::~TCompTable() {
    pattern_ = Variant();
    globals_ = Variant();
    // A table dropped without the session's kill still tells its components goodbye.
    try {
        releaseComponents();
    } catch (const std::exception&) {
    }
    made_.clear();
    place_.clear();
    existIDs_.clear();
    try {
        if (initMessages_.isObject() && initMessages_.object()) initMessages_.object()->call("clear");
    } catch (const std::exception&) {
    }
}

void TCompTable::log(const std::string& source, const std::string& text) {
    if (!session_) return;
    try {
        session_->call("writeLogLine", {3, source, 0, text});
    } catch (const std::exception&) {
        // Logging must never turn a component's failure into the table's.
    }
}

// Rows count from 0, so an upper bound of 4 gives five places. Anything but a two-dimensional
// array gives none, and every handle is then out of range.
void TCompTable::takePattern(Variant pattern) {
    pattern_ = std::move(pattern);
    size_t rows = 0;
    if (pattern_.isArray() && pattern_.array().dims() == 2) rows = static_cast<size_t>(pattern_.array().ubound(1) + 1);
    place_.assign(rows, 0);
    made_.clear();
}

// place_ has a number for each row: 0 while the row has no links, otherwise the position in made_
// counted from 1. If handle 7 is the first one made, place_[7] becomes 1 and its links are
// made_[0]. Rows that are never used therefore cost one number each. The result is null for a
// handle out of range, and for an unused row unless make is set.
ComponentLinks* TCompTable::slot(int32_t handle, bool make) {
    if (handle < 0 || static_cast<size_t>(handle) >= place_.size()) return nullptr;
    int32_t& place = place_[static_cast<size_t>(handle)];
    if (place == 0) {
        if (!make) return nullptr;
        made_.emplace_back();
        place = static_cast<int32_t>(made_.size());
    }
    return &made_[static_cast<size_t>(place - 1)];
}

void TCompTable::init(IAppTreeManager& appTreeSvc, const Ref<quellon::Object>& session, Variant& globals) {
    globals_ = globals.deref();
    session_ = session;
    // Shared with every other session: a component gets its own copies of its
    // row's tables when it is made, and most are never made in a session.
    takePattern(appTreeSvc.sharedCompTablePattern());
}

void TCompTable::initByName(const Variant& appTreeSvc, const Variant& session, quellon::InOut<Variant> globals) {
    Variant g = globals.value();
    init(quellon::Link<IAppTreeManager>(appTreeSvc).need("init"), session.toObject(), g);
}

// Only looks: it neither makes a component nor takes up a slot.
bool TCompTable::componentExists(int32_t handle) {
    const ComponentLinks* e = slot(handle, false);
    return e && e->receiver.object() != nullptr;
}

// A handle out of range gives null and no attempt to create. Otherwise the slot is looked up again
// after the creation, and it is there even if that failed, with an empty component in it. Callers
// then get an empty variant or link, and the next lookup tries to create the component again.
const ComponentLinks* TCompTable::entry(int32_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= place_.size()) return nullptr;
    const ComponentLinks* e = slot(handle, false);
    if (!e || e->component().isEmpty()) createComponent(handle, true);
    return slot(handle, true);
}

Variant TCompTable::getComponent(int32_t handle) {
    const ComponentLinks* e = entry(handle);
    return e ? e->component() : Variant();
}

quellon::Link<IMessageReceiver> TCompTable::receiver(int32_t handle) {
    const ComponentLinks* e = entry(handle);
    return e ? e->receiver : quellon::Link<IMessageReceiver>();
}

quellon::Link<IComponentDrawing> TCompTable::drawing(int32_t handle) {
    const ComponentLinks* e = entry(handle);
    return e ? e->drawing : quellon::Link<IComponentDrawing>();
}

// Does nothing for a row that already has its component, so it can be called again without a
// second init. The step number goes into the log line and tells how far a failed creation came: 1
// is creating the object, 2 its init, 4 and 5 the tags.
void TCompTable::createComponent(int32_t handle, bool sendInitMessages) {
    int step = -1;
    std::string progId;
    try {
        if (componentExists(handle)) return;
        step = 1;
        // Column 0 of a row is the class to create, 1 and 2 are the name and parameters for init,
        // and 3 holds the tags, if there are any.
        const SafeArray& p = pattern_.array();
        progId = p.at(handle, 0).toText();
        Ref<quellon::Object> c = quellon::createObject(progId);
        ComponentLinks* e = slot(handle, true);
        if (!e) throw std::out_of_range("No row " + std::to_string(handle) + " in the component table");
        // The component is in the table before its init runs, so a lookup of the same handle
        // during init finds it and does not create a second one. It also stays there if init
        // fails, but is then not listed in existIDs_.
        e->set(Variant(c));
        step = 2;
        c->call("init", {globals_, p.at(handle, 1).toText(), copyTable(p.at(handle, 2))});
        step = 3;
        if (!p.at(handle, 3).isEmpty()) {
            step = 4;
            quellon::Object& tags = quellon::objectOf(p.at(handle, 3), "tag inits");
            step = 5;
            // A failure here ends the remaining tags of this component only; the init messages and
            // the listing below still follow.
            try {
                int32_t n = tags.call("count").toI4();
                for (int32_t i = 0; i < n; ++i)
                    c->call("onHTMLTagInit", {tags.call("getFieldByIndex", {i, "tagString"}),
                                              copyTable(tags.call("getFieldByIndex", {i, "tagParams"}))});
            } catch (const std::exception& e) {
                log("Session2.CompTable.createComponent.onHTMLTagInit",
                    "Error. Cannot initialize QLAp component " + progId + ". Error message: " + e.what());
            }
        }
        step = 6;
        // A component made on first use catches up on the messages collected by addInitMessage.
        // Those made up front are created with the flag off and get none here.
        if (sendInitMessages && initMessages_.isObject()) {
            step = 7;
            quellon::Object& messages = *initMessages_.object();
            int32_t n = messages.call("count").toI4();
            for (int32_t i = 0; i < n; ++i) {
                // Each message is tried on its own, so one that fails does not keep the later ones
                // from the component.
                try {
                    c->call("processMessage", {messages.call("getValueByIndex", {i})});
                } catch (const std::exception& e) {
                    log("Session2.CompTable.createComponent.sendInitMessage",
                        std::string("Error. Cannot process an init message. Error: ") + e.what());
                }
            }
        }
        step = 8;
        // Reached only when creation and init went through. A component that makes another one
        // during its own init is listed after it.
        existIDs_.push_back(handle);
    } catch (const std::exception& e) {
        log("Session2.CompTable.createComponent", "Error. Cannot create and initialize QLAp component " + progId +
                                                      ". Error message: " + e.what() + "; Step: " + std::to_string(step));
    }
}

// The table is made with the first message, so createComponent can take a missing object to mean
// that there are none. The key is the message id as text, "200" for id 200.
void TCompTable::addInitMessage(const Variant& msg) {
    if (!initMessages_.isObject()) initMessages_ = quellon::createObject("QApLib.HTable");
    Variant m = msg.deref();
    std::string key = std::to_string(quellon::objectOf(m, "addInitMessage").get("id").toI4());
    initMessages_.object()->call("add", {key, m});
}

// Gives an empty variant, not an empty array, when no component has been listed.
Variant TCompTable::getExistIDs() {
    if (existIDs_.empty()) return Variant();
    return quellon::makeArray(std::vector<Variant>(existIDs_.begin(), existIDs_.end()));
}

void TCompTable::releaseComponents() {
    // Looking first avoids making a message for nobody, as when the destructor runs after a
    // release.
    bool any = false;
    for (const ComponentLinks& c : made_) any = any || !c.component().isEmpty();
    if (!any) return;
    Ref<quellon::Object> message = quellon::createObject("QApLib.QApMessage");
    message->call("init", {msg::RELEASE_COMPONENT, Variant(), "", 0, Variant()});
    // In the order of the rows, whatever the order they were made in.
    for (int32_t place : place_) {
        if (place == 0) continue;
        ComponentLinks& links = made_[static_cast<size_t>(place - 1)];
        if (links.component().isEmpty()) continue;
        // Out of the table first: each component hears RELEASE_COMPONENT once,
        // and one that fails on it keeps no other from being released.
        Variant c = links.component();
        links.reset();
        try {
            quellon::objectOf(c, "releaseComponents").call("processMessage", {Variant(message)});
        } catch (const std::exception& e) {
            log("Session2.CompTable.releaseComponents",
                std::string("Error. Cannot release QLAp component. Error message: ") + e.what());
        }
    }
}

// The setting is on for "true" in any case and for "1". Any other value counts as off, and so does
// a missing globals object or init list.
bool TCompTable::belatedInstancing() const {
    if (!globals_.isObject() || !globals_.object()) return false;
    Variant list = globals_.object()->call("getValueByKey", {"initList"});
    if (!list.isObject() || !list.object()) return false;
    std::string value = list.object()->call("getValueByKey", {"BelatedInstancing"}).toText();
    return text::iequals(value, "true") || value == "1";
}

// With belated instancing only the listed rows are made now, and without a list none are; the rest
// wait for their first lookup through entry. Otherwise every row is made, in order.
void TCompTable::createFrom(const Variant& notBelatedIDs) {
    if (belatedInstancing()) {
        if (notBelatedIDs.isArray())
            for (const Variant& id : notBelatedIDs.array().elements()) createComponent(id.toI4(), false);
        return;
    }
    for (size_t i = 0; i < place_.size(); ++i) createComponent(static_cast<int32_t>(i), false);
}

// Unlike the failure of a single component, a pattern that is no array is thrown to the caller,
// because no row could be made at all. The tree manager is asked for its list only when belated
// instancing is on.
void TCompTable::initComponents(IAppTreeManager& appTreeSvc) {
    if (!pattern_.isArray())
        throw quellon::AutomationError(quellon::E_FAIL, "[TCompTable.initComponents] Error. CompTablePattern is not an array.");
    createFrom(belatedInstancing() ? appTreeSvc.getNotBelatedInstancingIDs() : Variant());
}

void TCompTable::initComponentsByName(const Variant& appTreeSvc) {
    initComponents(quellon::Link<IAppTreeManager>(appTreeSvc).need("initComponents"));
}

// ---- tree data ----

const quellon::ClassInfo& TCompTreeData::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<TCompTreeData>("QLAp.CompTreeData", "{2020301A-2D78-4E1A-8908-0D651C933071}", "TCompTreeData")
            .method("setFocusedChild", 1, &TCompTreeData::setFocusedChild)
            .outMethod("getFocusedChild", 2, &TCompTreeData::getFocusedChild);
    return info;
}

// A parent has at most one pair, because a second call overwrites the child. After (3, 5) and (3,
// 8) the focused child of 3 is 8, and a parent never set gives -1.
void TCompTreeData::setFocusedChild(int32_t parentID, int32_t childID) {
    for (auto& [parent, child] : focus_)
        if (parent == parentID) {
            child = childID;
            return;
        }
    focus_.emplace_back(parentID, childID);
}

int32_t TCompTreeData::getFocusedChild(int32_t parentID) {
    for (const auto& [parent, child] : focus_)
        if (parent == parentID) return child;
    return -1;
}

}  // namespace qlap
