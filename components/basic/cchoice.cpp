/*
 * Draws a select list from a table of values and captions and accepts a posted value only if it is
 * one of the table's keys. init fills the table from numbered tag parameters and keeps a second
 * list of the same options, so that getResponse can tell the tag's own wording from entries the
 * application put into the table. selected_ holds the current value; both setSelected and a posted
 * change report it to the receiver. A separate vector keeps one selection per repeat.
 */
#include "components/basic/cchoice.h"

#include <algorithm>

#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TCChoice::staticClassInfo() {
    using T = TCChoice;
    // setRepeatCount is registered without inherited<T> because this class has its own, which also
    // resizes the list of selections.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CChoice", "{9240FF73-0791-11D3-AE94-006008BDC1E8}", "TCChoice")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .get("visible", 4, inherited<T>(&T::visible))
            .put("visible", 4, inherited<T>(&T::setVisible))
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 6, &T::getResponse)
            .get("enabled", 7, &T::enabled)
            .put("enabled", 7, &T::setEnabled)
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, inherited<T>(&T::setMessageReceiver))
            .get("name", 9, inherited<T>(&T::name))
            .get("items", 10, &T::items)
            .get("size", 11, &T::size)
            .put("size", 11, &T::setSize)
            .get("readonly", 12, &T::readonly)
            .put("readonly", 12, &T::setReadonly)
            .get("selected", 13, &T::selected)
            .put("selected", 13, &T::setSelected)
            .get("user", 14, inherited<T>(&T::user))
            .put("user", 14, inherited<T>(&T::setUser))
            .get("visibleAccessLevel", 15, inherited<T>(&T::visibleAccessLevel))
            .put("visibleAccessLevel", 15, inherited<T>(&T::setVisibleAccessLevel))
            .get("enabledAccessLevel", 16, inherited<T>(&T::enabledAccessLevel))
            .put("enabledAccessLevel", 16, inherited<T>(&T::setEnabledAccessLevel))
            .outMethod("getResponseRepeat", 17, &T::getResponseRepeat)
            .method("setRepeatSelected", 18, &T::setRepeatSelected)
            .outMethod("getRepeatSelected", 19, &T::getRepeatSelected)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, &T::setRepeatCount)
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

// The table exists from construction on, so items() can be filled before init, which adds to the
// table and does not replace it.
TCChoice::TCChoice() : TComponent("TCChoice"), items_(newTable()) {}

void TCChoice::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    enabled_ = flagDefaultTrue(params, "enabled");
    readonly_ = flagDefaultFalse(params, "readonly");
    messageReceiver_ = textParam(params, "messageReceiver");
    translate_ = flagDefaultTrue(params, "translate");
    postOnChange_ = flagDefaultFalse(params, "postOnChange");
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    enabledAccessLevel_ = levelParam(params, "enabledAccessLevel");
    selected_ = textParam(params, "selected");
    size_ = numberParam(params, "size", 1);
    // Options are numbered from 1 without gaps: the first empty one ends the list, so with
    // option1, option2 and option4 the last is not read. An option without a text gets an empty
    // caption.
    for (int n = 1;; ++n) {
        std::string value = textParam(params, "option" + std::to_string(n));
        if (value.empty()) break;
        std::string caption = textParam(params, "text" + std::to_string(n));
        tableAdd(items_, value, caption);
        // A value given twice keeps one entry in tagOptions_, with the later caption.
        if (auto* own = tagOption(value)) own->second = std::move(caption);
        else tagOptions_.emplace_back(std::move(value), std::move(caption));
    }
    // Has to come after selected_ is read, since new repeat entries are filled with it: selected
    // "A" and a count of 3 give three entries "A".
    setRepeatCount(repeatCountParam(params));
}

void TCChoice::setSize(int32_t n) {
    size_ = n;
    sendEvent(compmsg::SIZE_CHANGED, n);
}

void TCChoice::setSelected(const std::string& value) {
    selected_ = value;
    sendEvent(compmsg::SELECTION_CHANGED, value);
}

// Growing the list gives the new entries the present selected_ and leaves the old ones alone;
// shrinking drops entries from the end. A negative count empties the list, though repeatCount_
// keeps the number as given.
void TCChoice::setRepeatCount(int32_t n) {
    repeatCount_ = n;
    repeatSelections_.resize(static_cast<size_t>(std::max(n, 0)), selected_);
}

std::string TCChoice::getRepeatSelected(int32_t index) {
    return listEntry(repeatSelections_, index, "TCChoice.getRepeatSelected");
}

void TCChoice::setRepeatSelected(int32_t index, const std::string& selected) {
    setListEntry(repeatSelections_, index, selected, "TCChoice.setRepeatSelected");
}

// Looks through the live table, so options the application added count too. The comparison is
// exact, including case.
bool TCChoice::isOption(const std::string& value) {
    int32_t n = tableCount(items_);
    for (int32_t i = 0; i < n; ++i)
        if (tableKey(items_, i) == value) return true;
    return false;
}

// The pointer leads into tagOptions_ and is good only until that vector grows, so use it at once,
// as the callers here do.
std::pair<std::string, std::string>* TCChoice::tagOption(const std::string& value) {
    for (auto& o : tagOptions_)
        if (o.first == value) return &o;
    return nullptr;
}

void TCChoice::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS: linkUserAndReceiver(); break;
    case msg::PROCESS_FORM: {
        // Nothing is posted for a disabled list or one without a selection; the selection then
        // stays as it was.
        Variant posted = tableValue(postedFields(mess), shortName_);
        if (posted.isEmpty()) break;
        std::string v = posted.toText();
        // The browser can only post one of the options, and only from an enabled list.
        if (v == selected_ || readonly_ || !enabled() || !isOption(v)) break;
        std::string old = selected_;
        // Stored before the events go out, so a receiver that asks for selected() during either
        // one gets the new value; the old one reaches it only as the argument of CHOICE_CHANGING.
        selected_ = v;
        sendEvent(compmsg::CHOICE_CHANGING, old);
        sendEvent(compmsg::SELECTION_CHANGED, v);
        break;
    }
    case msg::RELEASE_COMPONENT:
        // init makes no new table, so a released component cannot be put back to use by calling
        // init again.
        items_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}

std::string TCChoice::getResponse() {
    std::string html = "<select class=\"CChoice\" name=\"" + shortName_ + "\" size=\"" + std::to_string(size_) + "\"";
    // Submits the first form of the page, so the list has to be in that one.
    if (postOnChange_) html += " onChange=\"document.forms[0].submit()\"";
    if (!enabled()) html += " disabled";
    html += ">";
    int32_t n = tableCount(items_);
    for (int32_t i = 0; i < n; ++i) {
        std::string value = tableKey(items_, i);
        std::string caption = tableValue(items_, value).toText();
        const auto* own = tagOption(value);
        const bool ownValue = own != nullptr;
        html += "<option";
        if (value == selected_) html += " selected";
        // The value is passed with false where the caption gets translate_, as it must come back
        // equal to its key to pass isOption. The last argument is judged separately: if the tag
        // gave "R" the caption "Red" and the application made it "Crimson", the value still counts
        // as the tag's, the caption does not.
        html += " value=\"" + shownText(value, false, ownValue) + "\">" +
                shownText(caption, translate_, ownValue && own->second == caption) + "</option>";
    }
    return html + "</select>";
}
