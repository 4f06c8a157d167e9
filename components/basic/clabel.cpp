/*
 * Writes a text that can differ per repeat, and reports a changed default text to the message
 * receiver. init stores the template's text twice: in the table under "default", where it can be
 * replaced, and in templateText_, which stays as the yardstick. getResponseRepeat picks the text
 * for the index and compares it with that yardstick before shownText turns it into output. The
 * table lives from init until RELEASE_COMPONENT.
 */
#include "components/basic/clabel.h"

#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TCLabel::staticClassInfo() {
    using T = TCLabel;
    // Created once, on the first call. Numbers are unique per property or method, and a get shares
    // its number with its put.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CLabel", "{686AE523-0443-11D3-AE91-006008BDC1E8}", "TCLabel")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .get("visible", 4, inherited<T>(&T::visible))
            .put("visible", 4, inherited<T>(&T::setVisible))
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 6, &T::getResponse)
            .get("user", 7, inherited<T>(&T::user))
            .put("user", 7, inherited<T>(&T::setUser))
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, inherited<T>(&T::setMessageReceiver))
            .get("name", 9, inherited<T>(&T::name))
            .get("visibleAccessLevel", 10, inherited<T>(&T::visibleAccessLevel))
            .put("visibleAccessLevel", 10, inherited<T>(&T::setVisibleAccessLevel))
            .get("text", 11, &T::text)
            .put("text", 11, &T::setText)
            .get("translate", 12, &T::translate)
            .put("translate", 12, &T::setTranslate)
            .outMethod("getRepeatText", 13, &T::getRepeatText)
            .outMethod("getResponseRepeat", 14, &T::getResponseRepeat)
            .method("setRepeatText", 16, &T::setRepeatText)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TCLabel::TCLabel() : TComponent("TCLabel") {}

void TCLabel::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    messageReceiver_ = textParam(params, "messageReceiver");
    translate_ = flagDefaultTrue(params, "translate");
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    texts_ = newTable();
    // The raw parameter goes in, so the entry may be empty or null; getRepeatText turns both into
    // an empty text.
    tableAdd(texts_, "default", tableValue(params, "text"));
    templateText_ = textParam(params, "text");
    setRepeatCount(repeatCountParam(params));
}

// There is no fallback to "default": a repeat without a text of its own yields an empty text, even
// if the label has one outside the repeat.
std::string TCLabel::getRepeatText(const std::string& index) {
    Variant v = tableValue(texts_, index);
    return v.isEmpty() || v.isNull() ? std::string() : v.toText();
}

void TCLabel::setRepeatText(const std::string& index, const std::string& t) { tableAdd(texts_, index, t); }

std::string TCLabel::text() { return getRepeatText("default"); }

// The event carries the whole table, not just the new text. setRepeatText changes the same table
// but sends no event.
void TCLabel::setText(const std::string& t) {
    tableAdd(texts_, "default", t);
    sendEvent(compmsg::TEXT_CHANGED, texts_);
}

void TCLabel::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS: linkUserAndReceiver(); break;
    case msg::RELEASE_COMPONENT:
        texts_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}

std::string TCLabel::getResponseRepeat(const std::string& index) {
    std::string extra;
    std::string t;
    if (index.empty()) {
        t = text();
    } else {
        // Fetched before the repeat's text is read, so a setRepeatText made during this call
        // already shows in this response.
        extra = repeatTextFromReceiver();
        t = getRepeatText(index);
    }
    // The last argument says whether the text still equals the template's. It compares contents,
    // so a text set at run time that happens to match the template counts as the template's.
    // Visibility is one state for the whole label, not one per repeat.
    std::string html = visible() ? shownText(t, translate_, t == templateText_) : std::string();
    // The receiver's text depends on the repeat count alone, so it is written even when the label
    // is hidden.
    if (repeatCount_ > 0) html += extra;
    return html;
}
