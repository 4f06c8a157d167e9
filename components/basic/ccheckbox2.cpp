/*
 * Draws an on/off state as a native check box paired with a hidden field, and takes the new state
 * from that field after the post. The pair is needed because a browser leaves an unchecked box out
 * of the post, which would look the same as a box that was never shown. processMessage hands each
 * posted value to applyPostedState of TCheckBoxBase, which holds the states and drops values that
 * change nothing.
 */
#include "components/basic/ccheckbox2.h"

#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TCCheckBox2::staticClassInfo() {
    using T = TCCheckBox2;
    // Numbers 12 to 16 are left out: text stays at 17 and getResponseRepeat at 21, the same
    // numbers TCCheckBox uses for them.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CCheckBox2", "{09D25028-AB0C-4788-A76C-DDAB02919548}", "TCCheckBox2")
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

TCCheckBox2::TCCheckBox2() : TCheckBoxBase("TCCheckBox2") {}

void TCCheckBox2::init(const Variant& globals, const std::string& name, const Variant& params) {
    initState(globals, name, params);
    repeatCount_ = repeatCountParam(params);
}

void TCCheckBox2::processMessage(const Variant& mess) {
    int32_t id = messageId(mess);
    if (id != msg::PROCESS_FORM) {
        linkOrRelease(id);
        return;
    }
    Variant fields = postedFields(mess);
    // The keys are those of the hidden fields, not of the visible boxes. With the index 3 a key is
    // DATA, the short name and _3; without an index it ends after the short name.
    for (const PostedKey& k : collectPrefixedKeys("DATA" + shortName_, fields, "_")) {
        Variant posted = tableValue(fields, k.key);
        if (posted.isEmpty()) continue;
        // A value that is no integer fails the call here, after the keys before it took effect.
        applyPostedState(k.index, posted.toI4() != 0);
    }
}

std::string TCCheckBox2::getResponseRepeat(const std::string& index) {
    std::string extra;
    bool c, e;
    if (index.empty()) {
        c = checked();
        e = enabled();
    } else {
        // Asked before the states are read, so that states the receiver sets during the call are
        // the ones drawn below.
        extra = repeatTextFromReceiver();
        c = getRepeatChecked(index);
        e = getRepeatEnabled(index);
    }
    std::string html;
    if (visible()) {
        std::string field = shortName_;
        if (!index.empty()) {
            // The index is joined with an underscore because the field name is also used as a
            // property name in the script below, where '#' could not stand in an identifier.
            field += '_';
            quellon::text::appendEscapedHtml(field, index);
        }
        // The hidden field starts with the current state, so a post without a click returns the
        // same value and applyPostedState sees no change.
        html = "<input type=\"hidden\" class=\"CCheckBox2\" name=\"DATA" + field + "\" value=\"";
        html += c ? "1" : "0";
        html += "\"><input type=\"checkbox\" class=\"CCheckBox2\" name=\"" + field + "\"";
        // Inside the handler, checked is the property of the clicked box itself. The field is
        // looked up in the first form of the page, so the box has to be in that form. The string
        // also closes the input tag.
        const std::string script =
            " onClick=\"javascript: onClick=document.forms[0].DATA" + field + ".value=(checked?1:0);\">";
        // The script is left out here, so this branch must close the tag itself. The hidden field
        // is still posted, with the value it was drawn with.
        if (!e) html += " disabled>";
        else if (c) html += " checked" + script;
        else html += script;
        html += "&nbsp;" + caption();
    }
    // Not tied to visible(): the receiver's text for a repeat goes out even if the box does not.
    if (repeatCount_ >= 1) html += extra;
    return html;
}
