/*
 * Keeps the text of a multi-line input, takes over what a form post brings for it and writes its
 * textarea markup. Without repeats the content is text_; with a positive repeat count it is one
 * entry of repeatTexts_, chosen by the last number of the index. init fills the state from the
 * tag's parameters, processMessage changes it from posted fields, and getResponseRepeat turns it
 * into HTML. Changes of text, rows and columns are reported with events after the new value is
 * stored.
 */
#include "components/basic/ctextarea.h"

#include <algorithm>

#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TCTextArea::staticClassInfo() {
    using T = TCTextArea;
    // Built once, on the first call, and shared by all instances. The get and put of one property
    // carry the same number, and members wrapped in inherited come from the base class.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CTextArea", "{FD9FFB73-06AD-11D3-AE93-006008BDC1E8}", "TCTextArea")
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
            .get("text", 10, &T::text)
            .put("text", 10, &T::setText)
            .get("user", 11, inherited<T>(&T::user))
            .put("user", 11, inherited<T>(&T::setUser))
            .get("readonly", 12, &T::readonly)
            .put("readonly", 12, &T::setReadonly)
            .get("rows", 13, &T::rows)
            .put("rows", 13, &T::setRows)
            .get("visibleAccessLevel", 14, inherited<T>(&T::visibleAccessLevel))
            .put("visibleAccessLevel", 14, inherited<T>(&T::setVisibleAccessLevel))
            .get("cols", 15, &T::cols)
            .put("cols", 15, &T::setCols)
            .get("enabledAccessLevel", 16, inherited<T>(&T::enabledAccessLevel))
            .put("enabledAccessLevel", 16, inherited<T>(&T::setEnabledAccessLevel))
            .outMethod("getRepeatText", 17, &T::getRepeatText)
            .outMethod("getResponseRepeat", 18, &T::getResponseRepeat)
            .method("setRepeatText", 19, &T::setRepeatText)
            .get("cssClass", 20, &T::cssClass)
            .put("cssClass", 20, &T::setCssClass)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, &T::setRepeatCount)
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TCTextArea::TCTextArea() : TComponent("TCTextArea") {}

void TCTextArea::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    readonly_ = flagDefaultFalse(params, "readonly");
    enabled_ = flagDefaultTrue(params, "enabled");
    messageReceiver_ = textParam(params, "messageReceiver");
    // Sets just the text, whereas setCssClass also stores true as the second member.
    cssClass_ = {textParam(params, "cssClass")};
    wrap_ = textParam(params, "wrap");
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    enabledAccessLevel_ = levelParam(params, "enabledAccessLevel");
    text_ = textParam(params, "text");
    rows_ = numberParam(params, "rows", 2);
    cols_ = numberParam(params, "cols", 20);
    // Has to follow the assignment of text_, because setRepeatCount copies text_ into the new
    // repeats.
    setRepeatCount(repeatCountParam(params));
}

// Sends the event even if the text is the same as before, and leaves the existing repeat texts
// alone.
void TCTextArea::setText(const std::string& t) {
    text_ = t;
    sendEvent(compmsg::TEXT_CHANGED, t);
}

void TCTextArea::setRows(int32_t n) {
    rows_ = n;
    sendEvent(compmsg::ROWS_CHANGED, n);
}

void TCTextArea::setCols(int32_t n) {
    cols_ = n;
    sendEvent(compmsg::SIZE_CHANGED, n);
}

void TCTextArea::setRepeatCount(int32_t n) {
    repeatCount_ = n;
    // Growing fills the added entries with the current text_ and keeps the old ones: going from 2
    // to 4 while text_ is "x" appends two "x". Shrinking drops the entries at the end. A negative
    // count is raised to 0 first, as the cast to size_t would otherwise turn it into a huge size.
    repeatTexts_.resize(static_cast<size_t>(std::max(n, 0)), text_);
}

std::string TCTextArea::getRepeatText(int32_t index) {
    return listEntry(repeatTexts_, index, "TCTextArea.getRepeatText");
}

// Unlike setText, this sends no TEXT_CHANGED from here.
void TCTextArea::setRepeatText(int32_t index, const std::string& t) {
    setListEntry(repeatTexts_, index, t, "TCTextArea.setRepeatText");
}

void TCTextArea::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS: linkUserAndReceiver(); break;
    case msg::PROCESS_FORM: {
        Variant fields = postedFields(mess);
        // One post can hold several fields of this area, one per repeat; k.key finds the value and
        // k.index tells the repeat.
        for (const PostedKey& k : collectFieldKeys(name_, fields)) {
            Variant posted = tableValue(fields, k.key);
            // The user's access level counts as for every other input: a
            // disabled area's field can only come from a forged post.
            if (posted.isEmpty() || readonly_ || !enabled()) continue;
            std::string s = posted.toText();
            bool changed = false;
            if (repeatCount_ > 0) {
                int32_t n = trailingNumber(k.index);
                // The index comes from the request, so its number is checked before it is used.
                // With repeatCount_ 3, number 3 reaches entry 2 of the vector, while 0 and 4 are
                // ignored.
                if (n >= 1 && n <= repeatCount_ && repeatTexts_[static_cast<size_t>(n - 1)] != s) {
                    repeatTexts_[static_cast<size_t>(n - 1)] = s;
                    changed = true;
                }
            } else if (text_ != s) {
                text_ = s;
                changed = true;
            }
            // Unchanged text raises no event. The new text is stored by now, so a receiver that
            // reads it back sees the posted value; the event carries the repeat's index, or an
            // empty Variant for a field without one.
            if (changed) sendEvent(compmsg::TEXT_CHANGED, k.index.empty() ? Variant() : Variant(k.index));
        }
        break;
    }
    case msg::RELEASE_COMPONENT: releaseLinks(); break;
    default: break;
    }
}

std::string TCTextArea::getResponseRepeat(const std::string& index) {
    std::string extra;
    // Fetched before the content is picked, so a repeat text changed during this call would
    // already show in the markup below.
    if (!index.empty()) extra = repeatTextFromReceiver();
    // An index alone is not enough: with no repeats the common text_ is shown whatever the index
    // says.
    std::string content = !index.empty() && repeatCount_ > 0 ? getRepeatText(trailingNumber(index)) : text_;
    std::string html;
    if (visible()) {
        // An empty class falls back to "CTextArea".
        html = "<textarea class=\"" + (cssClass_.text.empty() ? std::string("CTextArea") : shownText(cssClass_)) + "\" rows=\"" +
               std::to_string(rows_) + "\" cols=\"" + std::to_string(cols_) + "\" name=\"" + fieldName(index) + "\"";
        if (readonly_) html += " readonly=\"true\"";
        if (!wrap_.empty()) html += " wrap=" + wrap_;
        html += ">";
        // The content may be what a user typed; escaping keeps a "</textarea>" in it from closing
        // the element early.
        quellon::text::appendEscapedHtml(html, content);
        html += "</textarea>";
    }
    // Stands outside the visibility check, so a hidden area still passes on the receiver's text
    // for the repeat.
    if (repeatCount_ > 0) html += extra;
    return html;
}
