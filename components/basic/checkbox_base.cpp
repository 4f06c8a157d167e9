/*
 * Holds the checked and enabled states shared by the check box components, in two tables keyed by
 * repeat index or "default". Derived classes call initState from their init, pass posted states to
 * applyPostedState and leave the other messages to linkOrRelease. Setting a repeat's state is
 * silent, while setChecked and an accepted post send SELECTION_CHANGED.
 */
#include "components/basic/checkbox_base.h"

#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

void TCheckBoxBase::initState(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    readonly_ = flagDefaultFalse(params, "readonly");
    messageReceiver_ = textParam(params, "messageReceiver");
    translate_ = flagDefaultTrue(params, "translate");
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    enabledAccessLevel_ = levelParam(params, "enabledAccessLevel");
    // setText later replaces text_ alone, so templateText_ keeps the tag's wording.
    text_ = templateText_ = textParam(params, "text");
    checkedStates_ = newTable();
    tableAdd(checkedStates_, "default", flagDefaultFalse(params, "checked"));
    enabledStates_ = newTable();
    tableAdd(enabledStates_, "default", flagDefaultTrue(params, "enabled"));
}

// A missing entry means unchecked, whereas getRepeatEnabled takes a missing entry as enabled.
bool TCheckBoxBase::getRepeatChecked(const std::string& index) {
    Variant v = tableValue(checkedStates_, index);
    return !v.isEmpty() && v.toBool();
}

void TCheckBoxBase::setRepeatChecked(const std::string& index, bool checked) { tableAdd(checkedStates_, index, checked); }

bool TCheckBoxBase::getRepeatEnabled(const std::string& index) {
    Variant v = tableValue(enabledStates_, index);
    return v.isEmpty() || v.toBool();
}

void TCheckBoxBase::setRepeatEnabled(const std::string& index, bool enabled) { tableAdd(enabledStates_, index, enabled); }

bool TCheckBoxBase::checked() { return getRepeatChecked("default"); }

void TCheckBoxBase::setChecked(bool v) {
    setRepeatChecked("default", v);
    sendEvent(compmsg::SELECTION_CHANGED, checkedStates_);
}

bool TCheckBoxBase::enabled() { return getRepeatEnabled("default") && levelAllows(enabledAccessLevel_); }

void TCheckBoxBase::setEnabled(bool v) { setRepeatEnabled("default", v); }

void TCheckBoxBase::setRepeatIndex(const std::string& index) {
    repeatIndex_ = index;
    if (tableValue(checkedStates_, index).isEmpty()) tableAdd(checkedStates_, index, checked());
    // enabled() includes the access level, which getRepeatEnabled does not check, so a repeat gets
    // the level as it stands at this moment.
    if (tableValue(enabledStates_, index).isEmpty()) tableAdd(enabledStates_, index, enabled());
}

void TCheckBoxBase::setText(const std::string& t) {
    text_ = t;
    sendEvent(compmsg::TEXT_CHANGED, t);
}

// Takes the wanted state, not a toggle, so posting the same state again changes nothing and sends
// nothing.
void TCheckBoxBase::applyPostedState(const std::string& index, bool s) {
    if (readonly_) return;
    bool changed = false;
    if (index.empty()) {
        if (enabled() && checked() != s) {
            setChecked(s);
            changed = true;
        }
    } else if (getRepeatEnabled(index) && getRepeatChecked(index) != s) {
        setRepeatChecked(index, s);
        changed = true;
    }
    // For an empty index this is the second event, after the one from setChecked that carries the
    // table. Repeat 2 sends only this one, with 2 as its argument.
    if (changed) sendEvent(compmsg::SELECTION_CHANGED, index.empty() ? Variant() : Variant(index));
}

// Ids other than these two are ignored. After a release the tables are gone until initState makes
// new ones.
void TCheckBoxBase::linkOrRelease(int32_t id) {
    if (id == msg::INIT_LINKS) {
        linkUserAndReceiver();
    } else if (id == msg::RELEASE_COMPONENT) {
        checkedStates_ = Variant();
        enabledStates_ = Variant();
        releaseLinks();
    }
}
