/*
 * Adds a panel's own pieces to the page while the session walks its template, and reacts when one
 * of its focus links is used. Text tags may hold a marker that becomes a link; the link's script
 * puts the target's name into a hidden field and submits the form. PROCESS_FORM reads that field
 * back and sends SET_FOCUS to the target. Writer, script and reader must build the same field name
 * from the component's name, so init comes before all of them.
 */
#include "components/basic/cpanel.h"

#include <algorithm>

#include "platform/text/casefold.h"
#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

// Built on the first call and kept, since classInfo of every instance returns the address of this
// one table.
const quellon::ClassInfo& TCPanel::staticClassInfo() {
    using T = TCPanel;
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CPanel", "{30145A18-0128-11D3-AE89-006008BDC1E8}", "TCPanel")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .get("visible", 4, inherited<T>(&T::visible))
            .put("visible", 4, inherited<T>(&T::setVisible))
            .method("onHTMLTag", 5, &T::onHTMLTag)
            .get("visibleAccessLevel", 6, inherited<T>(&T::visibleAccessLevel))
            .put("visibleAccessLevel", 6, inherited<T>(&T::setVisibleAccessLevel))
            .get("name", 7, inherited<T>(&T::name))
            .get("user", 8, inherited<T>(&T::user))
            .put("user", 8, inherited<T>(&T::setUser))
            .get("eSetFrameIDAccessLevel", 9, &T::eSetFrameIDAccessLevel)
            .put("eSetFrameIDAccessLevel", 9, &T::setESetFrameIDAccessLevel)
            .outMethod("getResponse", 10, &T::getResponse)
            .outMethod("getResponseRepeat", 11, &T::getResponseRepeat)
            .get("eSetFocusAccessLevel", 12, &T::eSetFocusAccessLevel)
            .put("eSetFocusAccessLevel", 12, &T::setESetFocusAccessLevel)
            .outMethod("canESetFrameID", 13, &T::canESetFrameID)
            .outMethod("canESetFocus", 14, &T::canESetFocus)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TCPanel::TCPanel() : TComponent("TCPanel") {}

// The user is only stored as a name here; INIT_LINKS or setUser turns it into a component.
void TCPanel::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    visible_ = flagDefaultTrue(params, "visible");
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    eSetFrameIDAccessLevel_ = levelParam(params, "eSetFrameIDAccessLevel");
    eSetFocusAccessLevel_ = levelParam(params, "eSetFocusAccessLevel");
    repeatCount_ = repeatCountParam(params);
}

// Script reaches the field as document.forms[0].panLink plus this name, where a dot would be read
// as a property access. main.list becomes main_list.
std::string TCPanel::underscoredName() const {
    std::string n = name_;
    std::replace(n.begin(), n.end(), '.', '_');
    return n;
}

void TCPanel::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    // Only the user is linked: init reads no message receiver for a panel.
    case msg::INIT_LINKS: linkUser(user_); break;
    case msg::PROCESS_FORM: {
        // The page drawn after this form needs a hidden field of its own, so the next tag has to
        // write it again.
        linkFieldWritten_ = false;
        // The link's field name, made in one text.
        static constexpr std::string_view link = "panLink";
        // Must come out equal to panLink plus underscoredName(), the name onHTMLTag writes:
        // main.list is read back as panLinkmain_list.
        std::string key;
        key.reserve(link.size() + name_.size());
        key.append(link).append(name_);
        std::replace(key.begin() + link.size(), key.end(), '.', '_');
        std::string target = tableValue(postedFields(mess), key).toText();
        // The field is written empty and filled only by a focus link, so an empty target means the
        // form was submitted in another way.
        if (!target.empty()) session().call("sendMessage", {msg::SET_FOCUS, self_, target, msg::RECEIVER_ONLY, Variant()});
        break;
    }
    case msg::RELEASE_COMPONENT: releaseLinks(); break;
    default: break;
    }
}

// With key title, the text Go ![setfocus:main.qty] now becomes Go, a link to main.qty captioned by
// the session text title.setFocus, and now. Only the first marker is replaced, and text without
// one comes back unchanged.
std::string TCPanel::withFocusLink(const std::string& key, std::string t) {
    static constexpr std::string_view marker = "![setfocus:";
    size_t p = findNoCase(t, marker);
    if (p == std::string::npos) return t;
    size_t from = p + marker.size();
    size_t close = t.find(']', from);
    // Without a closing bracket the whole remainder is the target and nothing follows the link.
    std::string target = t.substr(from, close == std::string::npos ? std::string::npos : close - from);
    std::string after = close == std::string::npos ? std::string() : t.substr(close + 1);
    std::string link = "<a href=\"javascript:onClick=document.forms[0].panLink" + underscoredName() + ".value='";
    text::appendEscapedHtml(link, target);
    link += "';document.forms[0].submit()\">" + sessionText(key + ".setFocus") + "</a>";
    return t.substr(0, p) + link + after;
}

void TCPanel::onHTMLTag(const std::string& tagString, const Variant& tagParams, quellon::InOut<std::string> replaceText) {
    // A panel meets every tag of its template; most add nothing, and the
    // text handed in (the page so far) is then left where it is, not copied.
    std::string added;
    if (tagIs(tagString, "text")) {
        std::string key = textParam(tagParams, "key");
        if (!key.empty()) added = withFocusLink(key, sessionText(key));
    }
    // Runs for whichever tag comes first, not just text. The flag keeps the field single: with two
    // of the same name, the script's panLink expression would give a collection, and setting its
    // value would reach neither field.
    if (!linkFieldWritten_) {
        added += "<input type=hidden name=panLink" + underscoredName() + " value=''>";
        linkFieldWritten_ = true;
    }
    Variant& target = replaceText.variant();
    // A value that is not text goes on even with nothing to add, so the caller gets text back.
    if (added.empty() && target.isText()) return;
    // Moving may leave the variant without its text, so the assignment at the end must follow on
    // every path from here.
    std::string out = std::move(target).toText();
    out += added;
    replaceText = std::move(out);
}
