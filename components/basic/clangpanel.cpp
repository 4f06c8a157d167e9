/*
 * Offers the languages named by a template's button tags and switches the localizer when one of
 * the pictures is clicked. onHTMLTagInit first collects code and image of each button, and
 * onHTMLTag later writes the pictures from that list, so the tags must be announced before they
 * are written. Each picture is named after its language code, which is how processMessage
 * recognises the click in the posted fields. init fetches the localizer from the session, and the
 * panel holds it until RELEASE_COMPONENT.
 */
#include "components/basic/clangpanel.h"

#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

const quellon::ClassInfo& TCLangPanel::staticClassInfo() {
    using T = TCLangPanel;
    // Set up on the first call and then reused. Properties are paired by number, not by position
    // in the list.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CLangPanel", "{7DD765FE-0834-11D3-AE95-006008BDC1E8}", "TCLangPanel")
            .method("onHTMLTagInit", 1, &T::onHTMLTagInit)
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .get("visible", 4, &T::visible)
            .put("visible", 4, inherited<T>(&T::setVisible))
            .method("onHTMLTag", 5, &T::onHTMLTag)
            .outMethod("getResponse", 6, &T::getResponse)
            .get("enabled", 7, &T::enabled)
            .put("enabled", 7, &T::setEnabled)
            .get("name", 9, inherited<T>(&T::name))
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, inherited<T>(&T::setMessageReceiver))
            .get("showHint", 16, &T::showHint)
            .put("showHint", 16, &T::setShowHint)
            .get("repeatIndex", 10, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 10, inherited<T>(&T::setRepeatIndex))
            .get("repeatCount", 11, inherited<T>(&T::repeatCount))
            .put("repeatCount", 11, inherited<T>(&T::setRepeatCount));
    return info;
}

TCLangPanel::TCLangPanel() : TComponent("TCLangPanel") {}

void TCLangPanel::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    enabled_ = flagDefaultTrue(params, "enabled");
    messageReceiver_ = textParam(params, "messageReceiver");
    showHint_ = flagDefaultFalse(params, "showHint");
    localizer_ = session().get("localizer");
}

// Codes match without regard to case; an unknown code gives an empty image path.
std::string TCLangPanel::imageOf(const std::string& code) const {
    for (const auto& [c, image] : languages_)
        if (text::iequals(c, code)) return image;
    return {};
}

void TCLangPanel::onHTMLTagInit(const std::string& tagString, const Variant& tagParams) {
    if (!text::iequals(tagString, "button")) return;
    std::string code = textParam(tagParams, "language");
    // The first tag of a language wins: after "en", a tag for "EN" is dropped along with its
    // image, so a code cannot be handled twice in one post.
    for (const auto& entry : languages_)
        if (text::iequals(entry.first, code)) return;
    languages_.emplace_back(code, textParam(tagParams, "image"));
}

void TCLangPanel::onHTMLTag(const std::string& tagString, const Variant& tagParams, quellon::InOut<std::string> replaceText) {
    if (!tagIs(tagString, "button")) return;
    std::string code = textParam(tagParams, "language");
    // When disabled, the picture is an img, which a browser does not submit.
    std::string html = enabled_ ? "<input src=\"" : "<img src=\"";
    html += imageOf(code) + "\" name=\"" + code + "\"";
    if (showHint_) html += " alt=\"" + sessionText("hint." + name_ + "." + code) + "\"";
    html += " type=\"image\" border=0>";
    // The picture is appended, so text already in replaceText is kept.
    replaceText = replaceText.value().toText() + html;
}

void TCLangPanel::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::PROCESS_FORM: {
        Variant fields = postedFields(mess);
        quellon::Object& localizer = quellon::objectOf(localizer_, "localizer");
        // Read once before the loop, so the comparison is with the language that was current when
        // the post arrived.
        const std::string current = localizer.get("currentLanguage").toText();
        for (const auto& entry : languages_) {
            const std::string& code = entry.first;
            // A browser posts an image input as name.x and name.y. With "en" current, a click on
            // the "de" picture arrives as "de.x" and passes; a click on "en" changes nothing and
            // sends no event.
            if (tableValue(fields, code + ".x").isEmpty() || code == current || !enabled_) continue;
            // The switch comes before the event, so a receiver of SELECTION_CHANGED already finds
            // the new language in the localizer.
            localizer.put("currentLanguage", code);
            sendEvent(compmsg::SELECTION_CHANGED, code);
        }
        break;
    }
    case msg::RELEASE_COMPONENT:
        localizer_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}
