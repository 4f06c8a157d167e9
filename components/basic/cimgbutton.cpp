/*
 * Writes a clickable picture into the page and turns its posted click into messages. init reads
 * the parameters, getResponseRepeat writes the tag under the component's name, and on a later post
 * processMessage searches the fields by that same name, so the two must stay in step. Visibility
 * sits in one table keyed by repeat index, with "default" as the key for the button outside any
 * repeat. init creates that table, so it has to run before visibility is read or set.
 * RELEASE_COMPONENT drops the table together with the links that INIT_LINKS made.
 */
#include "components/basic/cimgbutton.h"

#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TCImgButton::staticClassInfo() {
    using T = TCImgButton;
    // Built on the first call and shared by all instances afterwards. The get and the put of a
    // property carry the same number, so a renumbering must change both.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CImgButton", "{30145A1C-0128-11D3-AE89-006008BDC1E8}", "TCImgButton")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .get("visible", 4, &T::visible)
            .put("visible", 4, &T::setVisible)
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 6, &T::getResponse)
            .get("enabled", 7, &T::enabled)
            .put("enabled", 7, &T::setEnabled)
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, inherited<T>(&T::setMessageReceiver))
            .get("name", 9, inherited<T>(&T::name))
            .get("showHint", 10, &T::showHint)
            .put("showHint", 10, &T::setShowHint)
            .get("enabledAccessLevel", 11, inherited<T>(&T::enabledAccessLevel))
            .put("enabledAccessLevel", 11, inherited<T>(&T::setEnabledAccessLevel))
            .get("visibleAccessLevel", 12, inherited<T>(&T::visibleAccessLevel))
            .put("visibleAccessLevel", 12, inherited<T>(&T::setVisibleAccessLevel))
            .get("user", 13, inherited<T>(&T::user))
            .put("user", 13, inherited<T>(&T::setUser))
            .outMethod("getResponseRepeat", 14, &T::getResponseRepeat)
            .get("imageAlign", 15, &T::imageAlign)
            .put("imageAlign", 15, &T::setImageAlign)
            .method("setRepeatVisible", 16, &T::setRepeatVisible)
            .outMethod("getRepeatVisible", 17, &T::getRepeatVisible)
            .get("enabledImage", 18, &T::enabledImage)
            .put("enabledImage", 18, &T::setEnabledImage)
            .get("disabledImage", 19, &T::disabledImage)
            .put("disabledImage", 19, &T::setDisabledImage)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TCImgButton::TCImgButton() : TComponent("TCImgButton") {}

void TCImgButton::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    enabled_ = flagDefaultTrue(params, "enabled");
    messageReceiver_ = textParam(params, "messageReceiver");
    repeatCount_ = repeatCountParam(params);
    visibility_ = newTable();
    // The parameter fills only the "default" entry; a repeat has no entry of its own until
    // setRepeatVisible adds one.
    tableAdd(visibility_, "default", flagDefaultTrue(params, "visible"));
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    enabledAccessLevel_ = levelParam(params, "enabledAccessLevel");
    enabledImage_ = {textParam(params, "enabledImage")};
    disabledImage_ = {textParam(params, "disabledImage")};
    focusReceiver_ = textParam(params, "focusReceiver");
    imageAlign_ = {textParam(params, "imageAlign")};
    // The session's init value replaces an empty parameter only here. An empty text set later
    // through setImageAlign stays empty, and the align attribute is then left out.
    if (imageAlign_.text.empty()) imageAlign_.text = session().call("getInitValue", {"component.defParam.imageAlign"}).toText();
    showHint_ = flagDefaultFalse(params, "showHint");
}

// An index whose lookup comes back empty counts as visible, and "default" is not consulted for it:
// with "default" false and nothing stored for "2", index "2" still gives true.
bool TCImgButton::getRepeatVisible(const std::string& index) {
    Variant v = tableValue(visibility_, index);
    return v.isEmpty() || v.toBool();
}

void TCImgButton::setRepeatVisible(const std::string& index, bool visible) { tableAdd(visibility_, index, visible); }

bool TCImgButton::visible() { return getRepeatVisible("default") && levelAllows(visibleAccessLevel_); }

void TCImgButton::setVisible(bool v) { setRepeatVisible("default", v); }

void TCImgButton::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS: linkUserAndReceiver(); break;
    case msg::PROCESS_FORM: {
        repeatIndex_.clear();
        Variant fields = postedFields(mess);
        PostedKey click = findImageClick(name_, fields);
        // The index is stored before a message goes out, so a receiver that reads repeatIndex
        // while it handles CLICK finds the clicked repeat.
        repeatIndex_ = click.index;
        if (tableValue(fields, click.key).isEmpty()) break;
        // A disabled button is written as a plain picture: a click on it can only be forged.
        if (!enabled()) break;
        // Outside any repeat the messages carry an empty Variant; for a click in repeat "3" they
        // carry the text "3".
        Variant data = click.index.empty() ? Variant() : Variant(click.index);
        // The focus request goes out before CLICK, so the receiver's click handling runs after it.
        if (!focusReceiver_.empty())
            session().call("sendMessage", {msg::SET_FOCUS, self_, focusReceiver_, msg::RECEIVER_ONLY, data});
        sendEvent(compmsg::CLICK, data);
        break;
    }
    case msg::RELEASE_COMPONENT:
        visibility_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}

std::string TCImgButton::getResponseRepeat(const std::string& index) {
    std::string extra;
    bool shown;
    if (index.empty()) {
        shown = visible();
    } else {
        // This is fetched before the visibility is read, so a change made to this repeat during
        // the call still counts for the tag below.
        extra = repeatTextFromReceiver();
        shown = getRepeatVisible(index);
    }
    std::string html;
    if (shown) {
        const bool on = enabled();
        // An enabled button is an input that submits the form; a disabled one is an img with the
        // same attributes, which a browser does not submit.
        html = on ? "<input src=\"" : "<img src=\"";
        html += shownText(on ? enabledImage_ : disabledImage_);
        html += "\" name=\"" + name_;
        if (!index.empty()) {
            // The name "buy" in repeat "3" becomes name="buy#3". The index is escaped because it
            // lands inside a quoted attribute.
            html += '#';
            quellon::text::appendEscapedHtml(html, index);
        }
        html += '"';
        if (showHint_) html += " alt=\"" + sessionText("hint." + name_) + "\"";
        html += " type=\"image\" border=0";
        if (!imageAlign_.text.empty()) html += " align=\"" + shownText(imageAlign_) + "\"";
        html += ">";
    }
    // The receiver's text follows even when the picture itself is hidden.
    return html + extra;
}
