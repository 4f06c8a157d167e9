/*
 * Keeps the text and the enabled state of an input in two tables, keyed by repeat index, with the
 * key "default" for the input outside any repeat. init creates the tables, setRepeatIndex gives a
 * new repeat its starting entries, getResponseRepeat draws the input from them, and processMessage
 * writes posted text back. A change is stored and reported only if the input is not read-only, is
 * enabled and the text differs. Releasing the component drops both tables.
 */
#include "components/basic/cedit.h"

#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TCEdit::staticClassInfo() {
    using T = TCEdit;
    // setRepeatIndex is registered without inherited<T>, since this class overrides it to fill the
    // tables.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CEdit", "{686AE527-0443-11D3-AE91-006008BDC1E8}", "TCEdit")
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
            .get("size", 11, &T::size)
            .put("size", 11, &T::setSize)
            .get("readonly", 12, &T::readonly)
            .put("readonly", 12, &T::setReadonly)
            .get("password", 13, &T::password)
            .put("password", 13, &T::setPassword)
            .get("user", 14, inherited<T>(&T::user))
            .put("user", 14, inherited<T>(&T::setUser))
            .get("enabledAccessLevel", 15, inherited<T>(&T::enabledAccessLevel))
            .put("enabledAccessLevel", 15, inherited<T>(&T::setEnabledAccessLevel))
            .get("visibleAccessLevel", 16, inherited<T>(&T::visibleAccessLevel))
            .put("visibleAccessLevel", 16, inherited<T>(&T::setVisibleAccessLevel))
            .method("setRepeatText", 17, &T::setRepeatText)
            .outMethod("getResponseRepeat", 18, &T::getResponseRepeat)
            .outMethod("getRepeatText", 19, &T::getRepeatText)
            .method("setRepeatEnabled", 20, &T::setRepeatEnabled)
            .outMethod("getRepeatEnabled", 21, &T::getRepeatEnabled)
            .get("maxLength", 22, &T::maxLength)
            .put("maxLength", 22, &T::setMaxLength)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, &T::setRepeatIndex);
    return info;
}

TCEdit::TCEdit() : TComponent("TCEdit") {}

// Both tables are made anew, so texts and enabled states set before init are lost. The enabled
// flag goes into its table under "default" rather than into a field.
void TCEdit::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    readonly_ = flagDefaultFalse(params, "readonly");
    messageReceiver_ = textParam(params, "messageReceiver");
    password_ = flagDefaultFalse(params, "password");
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    enabledAccessLevel_ = levelParam(params, "enabledAccessLevel");
    texts_ = newTable();
    tableAdd(texts_, "default", tableValue(params, "text"));
    enabledStates_ = newTable();
    tableAdd(enabledStates_, "default", flagDefaultTrue(params, "enabled"));
    size_ = numberParam(params, "size", 20);
    maxLength_ = numberParam(params, "maxLength", 0);
    setRepeatCount(repeatCountParam(params));
}

// A missing entry and a null one both read as empty text. The index "default" reaches the text
// outside the repeats, so it cannot serve as the index of a repeat.
std::string TCEdit::getRepeatText(const std::string& index) {
    Variant v = tableValue(texts_, index);
    return v.isEmpty() || v.isNull() ? std::string() : v.toText();
}

void TCEdit::setRepeatText(const std::string& index, const std::string& t) { tableAdd(texts_, index, t); }

// A repeat without an entry counts as enabled. The access level is not asked here; it is part of
// the entry that setRepeatIndex stores.
bool TCEdit::getRepeatEnabled(const std::string& index) {
    Variant v = tableValue(enabledStates_, index);
    return v.isEmpty() || v.toBool();
}

void TCEdit::setRepeatEnabled(const std::string& index, bool enabled) { tableAdd(enabledStates_, index, enabled); }

std::string TCEdit::text() { return getRepeatText("default"); }

// The event carries the whole table, not just the new text. setRepeatText, in contrast, stores
// without any event.
void TCEdit::setText(const std::string& t) {
    tableAdd(texts_, "default", t);
    sendEvent(compmsg::TEXT_CHANGED, texts_);
}

// The stored flag and the user's access level must both allow it; setEnabled changes only the
// flag.
bool TCEdit::enabled() { return getRepeatEnabled("default") && levelAllows(enabledAccessLevel_); }

void TCEdit::setEnabled(bool v) { setRepeatEnabled("default", v); }

void TCEdit::setSize(int32_t n) {
    size_ = n;
    sendEvent(compmsg::SIZE_CHANGED, n);
}

// Only missing entries are filled, so coming back to an index keeps what was stored for it. The
// entries are copies: a later setText or setEnabled does not reach repeats that already have
// theirs.
void TCEdit::setRepeatIndex(const std::string& index) {
    repeatIndex_ = index;
    // A repeat starts from the state outside any repeat, access level included.
    if (tableValue(texts_, index).isEmpty()) tableAdd(texts_, index, text());
    if (tableValue(enabledStates_, index).isEmpty()) tableAdd(enabledStates_, index, enabled());
}

void TCEdit::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS: linkUserAndReceiver(); break;
    case msg::PROCESS_FORM: {
        Variant fields = postedFields(mess);
        for (const PostedKey& k : collectFieldKeys(name_, fields)) {
            Variant posted = tableValue(fields, k.key);
            // readonly_ is tested again for each key, so a receiver that sets it while handling
            // one change stops the rest of the post from being stored.
            if (posted.isEmpty() || readonly_) continue;
            std::string s = posted.toText();
            bool changed = false;
            if (k.index.empty()) {
                // Goes through text() and setText because the posted key has an empty index while
                // the table uses "default".
                if (enabled() && text() != s) {
                    setText(s);
                    changed = true;
                }
            } else if (getRepeatEnabled(k.index) && getRepeatText(k.index) != s) {
                setRepeatText(k.index, s);
                changed = true;
            }
            // Names the changed input: an empty Variant for the one outside the repeats, otherwise
            // its index. The first kind has by now sent TEXT_CHANGED twice, as setText sent the
            // table already; a change in repeat 3 sends one event, with 3.
            if (changed) sendEvent(compmsg::TEXT_CHANGED, k.index.empty() ? Variant() : Variant(k.index));
        }
        break;
    }
    case msg::RELEASE_COMPONENT:
        texts_ = Variant();
        enabledStates_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}

std::string TCEdit::getResponseRepeat(const std::string& index) {
    std::string extra;
    bool e;
    std::string value;
    if (index.empty()) {
        e = enabled();
        value = text();
    } else {
        // Called before text and state are read, so the receiver can still set them for this
        // repeat and have them drawn now.
        extra = repeatTextFromReceiver();
        value = getRepeatText(index);
        e = getRepeatEnabled(index);
    }
    std::string html;
    if (visible()) {
        html = "<input type=\"";
        html += password_ ? "password" : "text";
        // The value is escaped because it stands inside a quoted attribute, which a quote in the
        // text would otherwise end.
        html += "\" class=\"CEdit\" name=\"" + fieldName(index) + "\" size=\"" + std::to_string(size_) + "\" value=\"";
        // A password never travels back to the browser.
        if (!password_) quellon::text::appendEscapedHtml(html, value);
        html += '"';
        if (!e) html += " disabled";
        // Zero, the default, or a negative number means no limit and writes no attribute.
        if (maxLength_ > 0) html += " maxLength=\"" + std::to_string(maxLength_) + "\"";
        if (readonly_) html += " readonly=\"true\"";
        html += ">";
    }
    // Outside the visibility test, so hiding the input does not hide what the receiver supplies
    // for the repeat.
    if (repeatCount_ >= 1) html += extra;
    return html;
}
