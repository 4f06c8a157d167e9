/*
 * Looks up the page's components by name for the parts of the controller and reads or sets their
 * properties. Each helper asks component() anew and checks the result with live(), so a page
 * without that component is no error: setters do nothing, text readers return an empty string.
 * Focus moves by a message to the panel, and the module host is reached through the session's
 * "isconn".
 */
#include "demo/control/page_face.h"

#include "components/basic/comp_helpers.h"
#include "demo/control/session_objects.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

void PageFace::setLabel(const std::string& name, const std::string& t) {
    Variant c = component(name);
    if (live(c)) c.object()->put("text", t);
}

std::string PageFace::editText(const std::string& name) {
    Variant c = component(name);
    return live(c) ? c.object()->get("text").toText() : std::string();
}

void PageFace::showComponent(const std::string& name, bool show) {
    Variant c = component(name);
    if (live(c)) c.object()->put("visible", show);
}

void PageFace::focus(const std::string& panel) {
    if (!panel.empty()) sendOnlyTo(session(), msg::SET_FOCUS, self(), panel);
}

// Climbs from the component through its parents until a name matches the focused page, ignoring
// case. The page counts as standing on itself, since the name is compared before the first step
// up. The bound of 32 names ends the climb even if the parents formed a loop.
bool PageFace::onFocusedPage(const std::string& name) {
    const std::string page = focusedPage();
    std::string at = name;
    try {
        for (int depth = 0; depth < 32 && !page.empty() && !at.empty(); ++depth) {
            if (quellon::text::iequals(at, page)) return true;
            const Variant parent = session().call("getParentComponent", {at});
            if (!live(parent)) return false;
            at = parent.object()->get("name").toText();
        }
    } catch (const std::exception&) {
        // past the root
    }
    return false;
}

quellon::Object& PageFace::moduleHost() { return quellon::objectOf(session().get("isconn"), "isconn"); }

Variant PageFace::hostCall(const std::string& command) {
    return moduleHost().call("makeCalcResultSet",
                             {command, newTable(), Variant(quellon::createObject("QApLib.FTable")), Variant()});
}

namespace {

// What a choice or an edit holds is its "selected" or its "text".
const char* heldBy(quellon::Object& box) {
    // The class name decides, case-sensitively; an object without class info is read as an edit.
    const quellon::ClassInfo* info = box.classInfo();
    return info && info->className().find("Choice") != std::string::npos ? "selected" : "text";
}

}  // namespace

std::string PageFace::choiceOrEdit(const std::string& name) {
    Variant c = component(name);
    if (!live(c)) return {};
    return TrimSpaces(c.object()->get(heldBy(*c.object())).toText());
}

bool PageFace::offers(const std::string& name, const std::string& value) {
    Variant c = component(name);
    // True here also covers a component that is not live, so it does not prove that one exists.
    // The string_view makes this compare characters, not pointers.
    if (!live(c) || std::string_view(heldBy(*c.object())) != "selected") return true;
    const Variant items = c.object()->get("items");
    for (int32_t i = 0, n = tableCount(items); i < n; ++i)
        if (tableKey(items, i) == value) return true;
    // A choice with no items ends here too and offers nothing, not even an empty value.
    return false;
}
