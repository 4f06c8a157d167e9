/*
 * Turns a button's state into the HTML of a submit input and turns a posted form back into click
 * events. Init loads names, flags, access levels and caption from the parameters; after that,
 * messages link the button to its user and receiver, process posted fields and release the links.
 * A button can be single or repeated: a repeat count above zero makes the rendering take its
 * caption from a list of texts, one per repeat, instead of from the common text. New entries of
 * that list start as copies of the common text, so the text must be set before the count.
 */
#include "components/basic/cbutton.h"

#include <algorithm>

#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TCButton::staticClassInfo() {
    using T = TCButton;
    // Built once, on the first call. A property's get and put share one id, and members that come
    // from the base class are wrapped in inherited.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CButton", "{FD9FFB78-06AD-11D3-AE93-006008BDC1E8}", "TCButton")
            .method("init", 1, &T::init)
            .method("onHTMLTagInit", 2, inherited<T>(&T::onHTMLTagInit))
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 4, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 5, &T::getResponse)
            .get("visible", 6, inherited<T>(&T::visible))
            .put("visible", 6, inherited<T>(&T::setVisible))
            .get("enabled", 7, &T::enabled)
            .put("enabled", 7, &T::setEnabled)
            .get("name", 8, inherited<T>(&T::name))
            .get("messageReceiver", 9, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 9, inherited<T>(&T::setMessageReceiver))
            .get("text", 10, &T::text)
            .put("text", 10, &T::setText)
            .get("translate", 11, &T::translate)
            .put("translate", 11, &T::setTranslate)
            .get("enabledAccessLevel", 12, inherited<T>(&T::enabledAccessLevel))
            .put("enabledAccessLevel", 12, inherited<T>(&T::setEnabledAccessLevel))
            .get("visibleAccessLevel", 13, inherited<T>(&T::visibleAccessLevel))
            .put("visibleAccessLevel", 13, inherited<T>(&T::setVisibleAccessLevel))
            .get("user", 14, inherited<T>(&T::user))
            .put("user", 14, inherited<T>(&T::setUser))
            .outMethod("getResponseRepeat", 15, &T::getResponseRepeat)
            .method("setRepeatText", 16, &T::setRepeatText)
            .outMethod("getRepeatText", 17, &T::getRepeatText)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, &T::setRepeatCount)
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TCButton::TCButton() : TComponent("TCButton") {}

void TCButton::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    enabled_ = flagDefaultTrue(params, "enabled");
    messageReceiver_ = textParam(params, "messageReceiver");
    translate_ = flagDefaultTrue(params, "translate");
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    enabledAccessLevel_ = levelParam(params, "enabledAccessLevel");
    // Both fields are written directly, so no TEXT_CHANGED goes out during init. It must stay
    // ahead of setRepeatCount, which copies text_ into the new repeat captions.
    text_ = templateText_ = textParam(params, "text");
    setRepeatCount(repeatCountParam(params));
}

// The text is stored before the event goes out, so a receiver that reads it back gets the new one.
// Repeat captions that already exist keep their old text.
void TCButton::setText(const std::string& t) {
    text_ = t;
    sendEvent(compmsg::TEXT_CHANGED, t);
}

// Growing keeps the existing captions and fills the rest with the current text: going from 2 to 4
// adds two copies. Shrinking drops the last ones. A negative count empties the list but is stored
// as given, and the button then renders as a single one.
void TCButton::setRepeatCount(int32_t n) {
    repeatCount_ = n;
    repeatTexts_.resize(static_cast<size_t>(std::max(n, 0)), text_);
}

std::string TCButton::getRepeatText(int32_t index) { return listEntry(repeatTexts_, index, "TCButton.getRepeatText"); }

// Unlike setText, this sends no event.
void TCButton::setRepeatText(int32_t index, const std::string& t) {
    setListEntry(repeatTexts_, index, t, "TCButton.setRepeatText");
}

void TCButton::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS: linkUserAndReceiver(); break;
    case msg::PROCESS_FORM: {
        Variant fields = postedFields(mess);
        // A disabled button is written with the disabled attribute, so the
        // browser never posts it: its key can only come from a forged post.
        if (!enabled()) break;
        // Sends one click per posted key. The plain button sends an empty value, a repeat its
        // index, so the receiver can tell which one was pressed.
        for (const PostedKey& k : collectFieldKeys(name_, fields))
            sendEvent(compmsg::CLICK, k.index.empty() ? Variant() : Variant(k.index));
        break;
    }
    case msg::RELEASE_COMPONENT: releaseLinks(); break;
    default: break;
    }
}

std::string TCButton::getResponseRepeat(const std::string& index) {
    std::string extra;
    std::string repeatText;
    if (!index.empty()) {
        // The receiver is asked first, so it can set this repeat's caption before it is shown.
        extra = repeatTextFromReceiver();
        repeatText = getRepeatText(trailingNumber(index));
    }
    // The repeat count decides here, not the index. With a count above zero and an empty index the
    // caption is therefore empty.
    const std::string& caption = repeatCount_ > 0 ? repeatText : text_;
    std::string html;
    if (visible()) {
        // The last argument is true while the caption still equals the text given at init. With
        // "Save" at init, setText("Go") makes it false, and setting "Save" again makes it true.
        const std::string shown = shownText(caption, translate_, caption == templateText_);
        // The fixed markup takes at most 63 characters, so 64 covers it and the string rarely has
        // to grow.
        html.reserve(64 + name_.size() + index.size() + shown.size() + extra.size());
        html += "<input type=\"submit\" class=\"CButton\" name=\"";
        appendFieldName(html, index);
        html += "\" value=\"";
        html += shown;
        html += enabled() ? "\">" : "\" disabled>";
    }
    // Stands outside the visibility test, so a repeated button that is hidden still returns the
    // text from its receiver.
    if (repeatCount_ >= 1) html += extra;
    return html;
}
