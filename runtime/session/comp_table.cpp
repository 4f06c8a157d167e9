/*
 * Keeps a session's components by linking each view to a wrapper that owns the component's links.
 * A caller looks for an existing view with find and makes a new entry with add, whose handle is
 * the entry's index. Entries are only removed all together, so a handle stays valid until
 * releaseAll.
 */
#include "runtime/session/comp_table.h"

#include <functional>

#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"
#include "runtime/session/helpers/name_split.h"

using quellon::Variant;

const ComponentLinks& TComponentView::links() const {
    // One shared empty set of links lets callers take a reference even when the view has no
    // wrapper.
    static const ComponentLinks none;
    return wrapper ? wrapper->links : none;
}

const Variant& TComponentView::component() const { return links().component(); }

// Releasing writes to the views, so they must still exist when the table is destroyed.
TCompTable::~TCompTable() { releaseAll(); }

TComponentView* TCompTable::find(const std::string& path, bool single) const {
    std::string last = single ? lastPathSegment(path) : std::string();
    for (const Entry& e : entries_) {
        if (single) {
            // For single components only the last segment counts, ignoring case: "main/a/menu"
            // finds an entry registered as "main/b/Menu".
            if (e.wrapper->single && quellon::text::iequals(lastPathSegment(e.registeredPath), last)) return e.wrapper->view;
        } else if (quellon::text::iequals(e.registeredPath, path)) {
            return e.wrapper->view;
        }
    }
    return nullptr;
}

int32_t TCompTable::add(TComponentView* view, const Variant& params, bool single, const std::string& progId) {
    auto w = std::make_unique<TQApComponent>();
    w->name = view->fullName;
    w->progId = progId;
    w->single = single;
    w->view = view;
    try {
        quellon::Ref<quellon::Object> c = quellon::createObject(progId);
        // The links are set before init is called, so an object whose init fails stays in the
        // table.
        w->links.set(Variant(c));
        c->call("init", {globals_, view->fullName, params});
    } catch (const std::exception& e) {
        // A failure is only logged; the entry is still added and the view still gets a handle.
        log_(3, "TQApComponent", "Cannot create instance of QAp Component; progID: " + progId + "; Error message: " + e.what());
    }
    ++counter_;
    std::string key = std::to_string(counter_) + "#" + view->registeredPath;
    log_(1, "TCompTable.addCompToTable", "Added to CompTable: " + key);
    view->wrapper = w.get();
    entries_.push_back({std::move(key), view->registeredPath, std::move(w)});
    return static_cast<int32_t>(entries_.size() - 1);
}

void TCompTable::releaseAll() {
    for (Entry& e : entries_) {
        // This copy keeps the component for its last message, since the links are emptied first.
        Variant c = e.wrapper->links.component();
        e.wrapper->links.reset();
        if (!c.isObject() || !c.object()) continue;
        try {
            quellon::Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
            m->call("init", {msg::RELEASE_COMPONENT, Variant(), "", 0, Variant()});
            c.object()->call("processMessage", {m});
        } catch (const std::exception&) {
            // A component that fails its release is dropped all the same.
        }
    }
    // The views point to wrappers they don't own, so those pointers are cleared before the
    // wrappers are destroyed.
    for (Entry& e : entries_) e.wrapper->view->wrapper = nullptr;
    entries_.clear();
    globals_ = Variant();
}
