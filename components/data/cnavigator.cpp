/*
 * Draws first, previous, next and last buttons for a key set and turns their posted clicks into
 * calls on it. init reads the settings and the key set's name, INIT_LINKS finds the component
 * behind that name, and onHTMLTag then renders one piece for each tag. The field names written by
 * button are the ones PROCESS_FORM looks for, so the two must change together. stepByPage_ decides
 * in the move tests, the moves and the position whether pages or keys are meant. Without a key set
 * the buttons show as disabled and the position as 0.
 */
#include "components/data/cnavigator.h"

#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

const quellon::ClassInfo& TCNavigatorPanel::staticClassInfo() {
    using T = TCNavigatorPanel;
    // Each image property binds its own instance of the image and setImage templates, so the Image
    // value is fixed here and not passed in a call.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApDataComp.CNavigatorPanel", "{A03771A9-09CC-11D3-AE98-006008BDC1E8}",
                                  "TCNavigatorPanel")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 5, &T::onHTMLTag)
            .outMethod("getResponse", 6, &T::getResponse)
            .get("name", 9, inherited<T>(&T::name))
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, inherited<T>(&T::putMessageReceiver))
            .get("visible", 30, inherited<T>(&T::visible))
            .put("visible", 30, inherited<T>(&T::setVisible))
            .get("enabled", 4, &T::enabled)
            .put("enabled", 4, &T::setEnabled)
            .get("keyset", 7, &T::keyset)
            .put("keyset", 7, &T::setKeyset)
            .get("prevImage", 22, &T::image<Prev>)
            .put("prevImage", 22, &T::setImage<Prev>)
            .get("prevDisabledImage", 23, &T::image<PrevDisabled>)
            .put("prevDisabledImage", 23, &T::setImage<PrevDisabled>)
            .get("nextImage", 24, &T::image<Next>)
            .put("nextImage", 24, &T::setImage<Next>)
            .get("nextDisabledImage", 25, &T::image<NextDisabled>)
            .put("nextDisabledImage", 25, &T::setImage<NextDisabled>)
            .get("firstImage", 26, &T::image<First>)
            .put("firstImage", 26, &T::setImage<First>)
            .get("firstDisabledImage", 27, &T::image<FirstDisabled>)
            .put("firstDisabledImage", 27, &T::setImage<FirstDisabled>)
            .get("lastImage", 28, &T::image<Last>)
            .put("lastImage", 28, &T::setImage<Last>)
            .get("lastDisabledImage", 29, &T::image<LastDisabled>)
            .put("lastDisabledImage", 29, &T::setImage<LastDisabled>)
            .get("stepByPage", 33, &T::stepByPage)
            .put("stepByPage", 33, &T::setStepByPage)
            .get("translate", 10, &T::translate)
            .put("translate", 10, &T::setTranslate)
            .get("repeatCount", 4094, &T::repeatCount)
            .put("repeatCount", 4094, &T::ignoreRepeatCount)
            .get("repeatIndex", 4095, &T::noRepeatIndex)
            .put("repeatIndex", 4095, &T::setRepeatIndex);
    return info;
}

TCNavigatorPanel::TCNavigatorPanel() : TDataComponent("TCNavigatorPanel") {}

namespace {

// Pairs an init parameter with the path used when that parameter is empty. init indexes the table
// by Image value, so a new Image needs a row at the same place.
struct ImageParam {
    const char* name;
    const char* fallback;
};
// In the order of the Image enumeration.
constexpr ImageParam imageParams[] = {
    {"prevImage", "Images/ButtonPrevious.gif"}, {"prevDisabledImage", "Images/ButtonPreviousDisabled.gif"},
    {"nextImage", "Images/ButtonNext.gif"},     {"nextDisabledImage", "Images/ButtonNextDisabled.gif"},
    {"firstImage", "Images/ButtonFirst.gif"},   {"firstDisabledImage", "Images/ButtonFirstDisabled.gif"},
    {"lastImage", "Images/ButtonLast.gif"},     {"lastDisabledImage", "Images/ButtonLastDisabled.gif"},
};

// The posted click keys are read in this order; the button number is the position plus 1.
constexpr const char* buttonWords[] = {"FIRST", "PREV", "NEXT", "LAST"};

}  // namespace

// Only the key set's name is kept here; the component itself is looked up at INIT_LINKS.
void TCNavigatorPanel::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    enabled_ = flagDefaultTrue(params, "enabled");
    messageReceiver_ = textParam(params, "messageReceiver");
    translate_ = flagDefaultTrue(params, "translate");
    showHint_ = flagDefaultFalse(params, "showHint");
    stepByPage_ = flagDefaultFalse(params, "stepByPage");
    keysetName_ = textParam(params, "keyset");
    // Only the text is given, while setImage also sets the second member to true.
    for (int i = 0; i < ImageCount; ++i) images_[i] = {textParam(params, imageParams[i].name)};
    for (int i = 0; i < ImageCount; ++i)
        if (images_[i].text.empty()) images_[i].text = imageParams[i].fallback;
    imageAlign_ = textParam(params, "imageAlign");
    // The session's init value stands in for a missing parameter. If that is empty too, button
    // writes no align attribute.
    if (imageAlign_.empty()) imageAlign_ = variantToText(session().call("getInitValue", {"component.defParam.imageAlign"}));
}

// Looks the component up at once, so a change made after INIT_LINKS takes effect without another
// message.
void TCNavigatorPanel::setKeyset(const std::string& name) {
    keysetName_ = name;
    keyset_ = componentNamed(keysetName_);
}

void TCNavigatorPanel::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS:
        if (!keysetName_.empty()) keyset_ = componentNamed(keysetName_);
        break;
    case msg::PROCESS_FORM: {
        const Variant fields = postedFields(mess);
        // One text holds each button's field name in turn.
        std::string key;
        for (int32_t b = 0; b < 4; ++b) {
            // A browser posts a clicked image input as its name plus .x and .y, the click's
            // coordinates. For a panel named nav the previous button is therefore found as
            // PREVnav.x.
            key.assign(buttonWords[b]).append(name_).append(".x");
            // The presence of the field is what counts, not the coordinate in it.
            if (!tableValue(fields, key).isEmpty()) navigate(b + 1);
        }
        break;
    }
    case msg::RELEASE_COMPONENT:
        // Lets go of the key set; from here on the panel behaves as one without a link.
        keyset_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}

// Serves the first button as well as the previous one: both make sense only when something lies
// before the current place.
bool TCNavigatorPanel::canMovePrev() {
    if (!assigned(keyset_)) return false;
    return quellon::objectOf(keyset_, "isPrevPage").call(stepByPage_ ? "isPrevPage" : "isPrevKey").toBool();
}

// Serves both the next and the last button.
bool TCNavigatorPanel::canMoveNext() {
    if (!assigned(keyset_)) return false;
    return quellon::objectOf(keyset_, "isNextPage").call(stepByPage_ ? "isNextPage" : "isNextKey").toBool();
}

// The table is picked by stepByPage_ and indexed by button minus 1: button 2 calls gotoPrevPage
// when stepping by page, otherwise gotoPrevKey.
void TCNavigatorPanel::navigate(int32_t button) {
    static constexpr const char* byPage[] = {"gotoFirstPage", "gotoPrevPage", "gotoNextPage", "gotoLastPage"};
    static constexpr const char* byKey[] = {"gotoFirstKey", "gotoPrevKey", "gotoNextKey", "gotoLastKey"};
    if (assigned(keyset_) && button >= 1 && button <= 4) {
        const char* member = (stepByPage_ ? byPage : byKey)[button - 1];
        quellon::objectOf(keyset_, member).call(member);
    }
    // Sent after the move, so the receiver finds the key set at its new place. It is also sent
    // when no key set is linked.
    sendEvent(datamsg::CLICK, button);
}

// Reads a number property of the key set, the page variant or the key variant, and gives it as
// text.
std::string TCNavigatorPanel::position(const char* byPage, const char* byKey) {
    if (!assigned(keyset_)) return "0";
    const char* member = stepByPage_ ? byPage : byKey;
    return std::to_string(quellon::objectOf(keyset_, member).get(member).toI4());
}

// Builds one button from its word, the panel's name and the image for its state. An active button
// is an input that can be clicked; a disabled one is a plain image and posts nothing.
std::string TCNavigatorPanel::button(const char* word, const char* hintSuffix, bool canMove, Image active, Image disabled) {
    // A disabled panel shows all its buttons disabled, whatever the key set allows.
    const bool on = enabled_ && canMove;
    std::string html = on ? "<input src=\"" : "<img src=\"";
    html += shownText(images_[on ? active : disabled]);
    html += "\" name=\"";
    html += word;
    html += name_;
    html += '"';
    if (showHint_) {
        html += " alt=\"";
        // The text key joins the panel's name and the button's suffix: hint.nav.prev for the
        // previous button of a panel named nav.
        html += sessionText("hint." + name_ + hintSuffix);
        html += '"';
    }
    html += " type=\"image\" border=0";
    if (!imageAlign_.empty()) {
        html += " align=\"";
        html += imageAlign_;
        html += '"';
    }
    html += '>';
    return html;
}

// Tag names match in either case. The piece is collected in out and added behind whatever text was
// handed in.
void TCNavigatorPanel::onHTMLTag(const std::string& tagString, const Variant& tagParams, quellon::InOut<std::string> replaceText) {
    std::string out;
    if (text::iequals(tagString, "text")) {
        const std::string key = textParam(tagParams, "key");
        // Without translation the key itself is shown.
        out = translate_ ? sessionText(key) : key;
    } else if (text::iequals(tagString, "index")) {
        out = position("pageIndex", "keyIndex");
    } else if (text::iequals(tagString, "count")) {
        out = position("pageCount", "keyCount");
    } else if (text::iequals(tagString, "buttonFirst")) {
        out = button("FIRST", ".first", canMovePrev(), First, FirstDisabled);
    } else if (text::iequals(tagString, "buttonPrev")) {
        out = button("PREV", ".prev", canMovePrev(), Prev, PrevDisabled);
    } else if (text::iequals(tagString, "buttonNext")) {
        out = button("NEXT", ".next", canMoveNext(), Next, NextDisabled);
    } else if (text::iequals(tagString, "buttonLast")) {
        out = button("LAST", ".last", canMoveNext(), Last, LastDisabled);
    } else {
        // An unknown tag leaves the handed-in text exactly as it was.
        return;
    }
    replaceText = replaceText.value().toText() + out;
}
