/*
 * Offers a choice of one item among several, drawn as image buttons. The template's radio tags
 * first fill the item table in onHTMLTagInit, then onHTMLTag draws each item with the image that
 * fits its state. A click comes back as a posted field named after the item, which PROCESS_FORM
 * matches against the table to change the selection and tell the message receiver. Selections per
 * repeat are kept in a separate list whose length follows the repeat count.
 */
#include "components/basic/cradiopanel.h"

#include <algorithm>

#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

// The put row of repeatCount binds the class's own setRepeatCount; with the inherited one the
// count would change while the list of repeat selections kept its old length.
const quellon::ClassInfo& TCRadioPanel::staticClassInfo() {
    using T = TCRadioPanel;
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CRadioPanel", "{FD9FFB88-06AD-11D3-AE93-006008BDC1E8}", "TCRadioPanel")
            .method("onHTMLTagInit", 1, &T::onHTMLTagInit)
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .get("visible", 4, inherited<T>(&T::visible))
            .put("visible", 4, inherited<T>(&T::setVisible))
            .method("onHTMLTag", 5, &T::onHTMLTag)
            .outMethod("getResponse", 6, &T::getResponse)
            .get("enabled", 7, &T::enabled)
            .put("enabled", 7, &T::setEnabled)
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, inherited<T>(&T::setMessageReceiver))
            .get("name", 9, inherited<T>(&T::name))
            .get("selectedImage", 10, &T::selectedImage)
            .put("selectedImage", 10, &T::setSelectedImage)
            .get("unselectedImage", 11, &T::unselectedImage)
            .put("unselectedImage", 11, &T::setUnselectedImage)
            .get("selectedDisabledImage", 12, &T::selectedDisabledImage)
            .put("selectedDisabledImage", 12, &T::setSelectedDisabledImage)
            .get("unselectedDisabledImage", 13, &T::unselectedDisabledImage)
            .put("unselectedDisabledImage", 13, &T::setUnselectedDisabledImage)
            .get("selected", 14, &T::selected)
            .put("selected", 14, &T::setSelected)
            .get("items", 15, &T::items)
            .get("showHint", 16, &T::showHint)
            .put("showHint", 16, &T::setShowHint)
            .get("user", 17, inherited<T>(&T::user))
            .put("user", 17, inherited<T>(&T::setUser))
            .get("translate", 18, &T::translate)
            .put("translate", 18, &T::setTranslate)
            .get("visibleAccessLevel", 19, inherited<T>(&T::visibleAccessLevel))
            .put("visibleAccessLevel", 19, inherited<T>(&T::setVisibleAccessLevel))
            .get("enabledAccessLevel", 20, inherited<T>(&T::enabledAccessLevel))
            .put("enabledAccessLevel", 20, inherited<T>(&T::setEnabledAccessLevel))
            .outMethod("getRepeatSelected", 21, &T::getRepeatSelected)
            .method("setRepeatSelected", 22, &T::setRepeatSelected)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, &T::setRepeatCount)
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

// The table exists from construction and init does not replace it, so items stay until
// RELEASE_COMPONENT.
TCRadioPanel::TCRadioPanel() : TComponent("TCRadioPanel"), items_(newTable()) {}

namespace {
std::string orDefault(std::string v, const char* fallback) { return v.empty() ? fallback : v; }
}  // namespace

void TCRadioPanel::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    enabled_ = flagDefaultTrue(params, "enabled");
    readonly_ = flagDefaultFalse(params, "readonly");
    // Stored directly, not through setMessageReceiver, which would look the component up at once;
    // INIT_LINKS does that later.
    messageReceiver_ = textParam(params, "messageReceiver");
    translate_ = flagDefaultTrue(params, "translate");
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    enabledAccessLevel_ = levelParam(params, "enabledAccessLevel");
    showHint_ = flagDefaultFalse(params, "showHint");
    selected_ = textParam(params, "selected");
    // The braces leave put at false, so shownText treats the image path as the template's own and
    // writes it unescaped. The same holds for the three images below.
    selectedImage_ = {orDefault(textParam(params, "selectedImage"), "images/radioSelected.gif")};
    unselectedImage_ = {orDefault(textParam(params, "unselectedImage"), "images/radioUnselected.gif")};
    selectedDisabledImage_ = {orDefault(textParam(params, "selectedDisabledImage"), "images/radioSelectedDisabled.gif")};
    unselectedDisabledImage_ = {orDefault(textParam(params, "unselectedDisabledImage"), "images/radioUnselectedDisabled.gif")};
    // Has to come after selected_ is read, because new repeat entries are filled with it.
    setRepeatCount(repeatCountParam(params));
}

void TCRadioPanel::onHTMLTagInit(const std::string& tagString, const Variant& tagParams) {
    if (!quellon::text::iequals(tagString, "radio")) return;
    std::string key = textParam(tagParams, "name");
    std::string caption = textParam(tagParams, "text");
    // A tag with name red and no text is captioned red, which also keeps the caption from being
    // empty for a named item; the duplicate test below relies on that.
    if (caption.empty()) caption = key;
    // An item keeps the caption and place of its first tag.
    if (!tableValue(items_, key).toText().empty()) return;
    tableAdd(items_, key, caption);
    // items_ is handed out through the items property, so its captions can change; this list keeps
    // what the tag said for comparison when drawing. The move comes last because tableAdd still
    // needs both texts.
    tagCaptions_.emplace_back(std::move(key), std::move(caption));
}

// Keys are compared exactly. An unknown key gives empty text, so the caption of an item that no
// tag declared does not pass for the template's own.
std::string TCRadioPanel::tagCaption(const std::string& key) const {
    for (const auto& [k, caption] : tagCaptions_)
        if (k == key) return caption;
    return {};
}

void TCRadioPanel::onHTMLTag(const std::string& tagString, const Variant& tagParams, quellon::InOut<std::string> replaceText) {
    if (!quellon::text::iequals(tagString, "radio")) return;
    std::string key = textParam(tagParams, "name");
    std::string caption = tableValue(items_, key).toText();
    bool isSelected = key == selected_;
    // An enabled item is an image input, whose click posts the name with .x and .y; a disabled one
    // is a plain picture and posts nothing.
    std::string html = enabled_ ? "<input src=\"" : "<img src=\"";
    html += shownText(enabled_ ? (isSelected ? selectedImage_ : unselectedImage_)
                               : (isSelected ? selectedDisabledImage_ : unselectedDisabledImage_));
    html += "\" name=\"" + key + "\"";
    if (showHint_) html += " alt=\"" + sessionText("hint." + key) + "\"";
    html += " type=\"image\" border=0>&nbsp;";
    // The caption counts as own only while it still equals the tag's. If a tag said Red and the
    // table now holds <b>Red</b>, the new text is escaped unless the text manager has a
    // translation for it.
    html += shownText(caption, translate_, caption == tagCaption(key));
    replaceText = replaceText.value().toText() + html;
}

// The selection is stored before the event goes out, so a receiver that reads it back sees the new
// key. The event is sent even for an unchanged key, and the repeat selections are not touched.
void TCRadioPanel::setSelected(const std::string& key) {
    selected_ = key;
    sendEvent(compmsg::SELECTION_CHANGED, key);
}

// Growing from 2 to 4 keeps the first two entries and adds two copies of the current selection;
// shrinking drops entries from the end. A negative count gives an empty list, since the cast alone
// would ask for an enormous one.
void TCRadioPanel::setRepeatCount(int32_t n) {
    repeatCount_ = n;
    repeatSelections_.resize(static_cast<size_t>(std::max(n, 0)), selected_);
}

std::string TCRadioPanel::getRepeatSelected(int32_t index) {
    return listEntry(repeatSelections_, index, "TCRadioPanel.getRepeatSelected");
}

// Positions start at 1, and unlike setSelected this sends no event.
void TCRadioPanel::setRepeatSelected(int32_t index, const std::string& selected) {
    setListEntry(repeatSelections_, index, selected, "TCRadioPanel.setRepeatSelected");
}

void TCRadioPanel::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS: linkUserAndReceiver(); break;
    case msg::PROCESS_FORM: {
        Variant fields = postedFields(mess);
        int32_t n = tableCount(items_);
        for (int32_t i = 0; i < n; ++i) {
            std::string key = tableKey(items_, i);
            // An image click posts both coordinates, so testing .x is enough. Clicking the item
            // already selected is no change and sends nothing.
            if (tableValue(fields, key + ".x").isEmpty() || key == selected_ || readonly_) continue;
            // The access level counts too: a click the user's level does not allow is forged.
            if (!enabled()) continue;
            // The loop goes on after a hit: if a post names several items, each that differs from
            // the selection at that moment is selected in table order with its own event, and the
            // last one stays.
            selected_ = key;
            sendEvent(compmsg::SELECTION_CHANGED, key);
        }
        break;
    }
    case msg::RELEASE_COMPONENT:
        // Dropped before releaseLinks, which ends by giving up the reference the panel holds to
        // itself.
        items_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}
