/*
 * Draws an on/off state as an image button and turns that state when the button is clicked. init
 * reads the tag's parameters, getResponseRepeat writes the picture together with a hidden field
 * holding the state as shown, and processMessage reads both back from the post. The states
 * themselves live in the tables of TCheckBoxBase, under "default" or a repeat index, and
 * applyPostedState changes them and informs the receiver. Messages other than PROCESS_FORM go to
 * linkOrRelease.
 */
#include "components/basic/ccheckbox.h"

#include "platform/text/casefold.h"
#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TCCheckBox::staticClassInfo() {
    using T = TCCheckBox;
    // Built on the first call and shared by all instances afterwards. A property uses one number
    // for both its get and its put, such as 12 for checkedImage, and members taken from a base
    // class are wrapped in inherited<T>.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CCheckBox", "{FD9FFB7D-06AD-11D3-AE93-006008BDC1E8}", "TCCheckBox")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .get("visible", 4, inherited<T>(&T::visible))
            .put("visible", 4, inherited<T>(&T::setVisible))
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 6, &T::getResponse)
            .get("enabled", 7, inherited<T>(&T::enabled))
            .put("enabled", 7, inherited<T>(&T::setEnabled))
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, inherited<T>(&T::setMessageReceiver))
            .get("name", 9, inherited<T>(&T::name))
            .get("user", 10, inherited<T>(&T::user))
            .put("user", 10, inherited<T>(&T::setUser))
            .get("checked", 11, inherited<T>(&T::checked))
            .put("checked", 11, inherited<T>(&T::setChecked))
            .get("checkedImage", 12, &T::checkedImage)
            .put("checkedImage", 12, &T::setCheckedImage)
            .get("uncheckedImage", 13, &T::uncheckedImage)
            .put("uncheckedImage", 13, &T::setUncheckedImage)
            .get("checkedDisabledImage", 14, &T::checkedDisabledImage)
            .put("checkedDisabledImage", 14, &T::setCheckedDisabledImage)
            .get("uncheckedDisabledImage", 15, &T::uncheckedDisabledImage)
            .put("uncheckedDisabledImage", 15, &T::setUncheckedDisabledImage)
            .get("showHint", 16, &T::showHint)
            .put("showHint", 16, &T::setShowHint)
            .get("text", 17, inherited<T>(&T::text))
            .put("text", 17, inherited<T>(&T::setText))
            .get("translate", 18, inherited<T>(&T::translate))
            .put("translate", 18, inherited<T>(&T::setTranslate))
            .get("visibleAccessLevel", 19, inherited<T>(&T::visibleAccessLevel))
            .put("visibleAccessLevel", 19, inherited<T>(&T::setVisibleAccessLevel))
            .get("enabledAccessLevel", 20, inherited<T>(&T::enabledAccessLevel))
            .put("enabledAccessLevel", 20, inherited<T>(&T::setEnabledAccessLevel))
            .outMethod("getResponseRepeat", 21, &T::getResponseRepeat)
            .outMethod("getRepeatChecked", 22, inherited<T>(&T::getRepeatChecked))
            .method("setRepeatChecked", 23, inherited<T>(&T::setRepeatChecked))
            .outMethod("getRepeatEnabled", 24, inherited<T>(&T::getRepeatEnabled))
            .method("setRepeatEnabled", 25, inherited<T>(&T::setRepeatEnabled))
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TCCheckBox::TCCheckBox() : TCheckBoxBase("TCCheckBox") {}

namespace {
// An empty value counts as not given, so an empty checkedImage still yields
// images/checkboxChecked.gif.
std::string orDefault(std::string v, const char* fallback) { return v.empty() ? fallback : v; }
}  // namespace

// The pictures get only their text here, which leaves the second TagText member at its default;
// the setters in the header set it to true.
void TCCheckBox::init(const Variant& globals, const std::string& name, const Variant& params) {
    initState(globals, name, params);
    showHint_ = flagDefaultFalse(params, "showHint");
    checkedImage_ = {orDefault(textParam(params, "checkedImage"), "images/checkboxChecked.gif")};
    uncheckedImage_ = {orDefault(textParam(params, "uncheckedImage"), "images/checkboxUnchecked.gif")};
    checkedDisabledImage_ = {orDefault(textParam(params, "checkedDisabledImage"), "images/checkboxCheckedDisabled.gif")};
    uncheckedDisabledImage_ = {orDefault(textParam(params, "uncheckedDisabledImage"), "images/checkboxUncheckedDisabled.gif")};
    repeatCount_ = repeatCountParam(params);
}

void TCCheckBox::processMessage(const Variant& mess) {
    int32_t id = messageId(mess);
    if (id != msg::PROCESS_FORM) {
        linkOrRelease(id);
        return;
    }
    Variant fields = postedFields(mess);
    for (const PostedKey& k : collectFieldKeys("CHB" + shortName_, fields)) {
        Variant shownState = tableValue(fields, k.key);
        if (shownState.isEmpty()) continue;
        // A browser posts a clicked image input as name.x and name.y, so a value under .x marks
        // the box that was clicked; for index 3 the key ends in #3.x. Hidden fields of boxes that
        // were not clicked arrive as well and are skipped here.
        std::string click = shortName_ + (k.index.empty() ? std::string() : "#" + k.index) + ".x";
        if (tableValue(fields, click).isEmpty()) continue;
        // The new state is the opposite of what the user saw, not of what is stored. If "true" was
        // shown and the state has become false since, the result is false and applyPostedState
        // finds nothing to change.
        applyPostedState(k.index, !quellon::text::iequals(shownState.toText(), "true"));
    }
}

std::string TCCheckBox::getResponseRepeat(const std::string& index) {
    std::string extra;
    bool c, e;
    if (index.empty()) {
        c = checked();
        e = enabled();
    } else {
        // Fetched before the two states are read, so a change the receiver makes to them during
        // this call shows up in the same response.
        extra = repeatTextFromReceiver();
        c = getRepeatChecked(index);
        e = getRepeatEnabled(index);
    }
    std::string html;
    if (visible()) {
        // A disabled box is a plain img, which a browser does not submit, so no click arrives for
        // it.
        html = e ? "<input src=\"" : "<img src=\"";
        html += shownText(e ? (c ? checkedImage_ : uncheckedImage_) : (c ? checkedDisabledImage_ : uncheckedDisabledImage_));
        html += "\" name=\"" + name_;
        if (!index.empty()) {
            html += '#';
            quellon::text::appendEscapedHtml(html, index);
        }
        html += '"';
        if (showHint_) html += " alt=\"" + sessionText("hint." + name_) + "\"";
        html += " type=\"image\" class=\"CCheckBox\" border=0>&nbsp;" + caption();
        // Written for disabled boxes too. processMessage compares this word with "true", ignoring
        // case.
        html += "<input type=\"hidden\" name=\"CHB" + fieldName(index) + "\" value=\"";
        html += c ? "true" : "false";
        html += "\">";
    }
    // The receiver's text is added even when the box itself is invisible. Outside a repeat extra
    // is still empty.
    if (repeatCount_ >= 1) html += extra;
    return html;
}
