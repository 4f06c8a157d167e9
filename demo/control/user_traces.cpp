#include "demo/control/user_traces.h"

#include <array>
#include <optional>
#include <string_view>

#include "components/basic/comp_helpers.h"
#include "demo/control/session_objects.h"
#include "platform/text/casefold.h"

using quellon::Variant;
namespace text = quellon::text;

namespace {

// What a post leaves in a component of the system, by its class. A typed or chosen
// value is put back from the tag parameter it starts from (a flag holds true only
// when its parameter says "true"); a click's repeat index is put back empty. The
// others keep nothing of a post: a button's click, a panel's focus link (the focus
// is the controller's), a language panel's language (the page's, which stays) and a
// navigator's move (its key set is emptied with the page's) all act elsewhere.
enum class Kept { Nothing, Text, Flag, Cleared };
struct Input {
    std::string_view progId;
    bool takesPost;
    Kept kept;
    std::string_view property, param;
};
constexpr std::array<Input, 21> inputs{{
    {"QApComp.CEdit", true, Kept::Text, "text", "text"},
    {"QApComp.CTextArea", true, Kept::Text, "text", "text"},
    {"QApComp.CChoice", true, Kept::Text, "selected", "selected"},
    {"QApComp.CRadioPanel", true, Kept::Text, "selected", "selected"},
    {"QApComp.CCheckBox", true, Kept::Flag, "checked", "checked"},
    {"QApComp.CCheckBox2", true, Kept::Flag, "checked", "checked"},
    {"QApComp.CImgButton", true, Kept::Cleared, "repeatIndex", ""},
    {"QApComp.CButton", true, Kept::Nothing, "", ""},
    {"QApComp.CPanel", true, Kept::Nothing, "", ""},
    {"QApComp.CLangPanel", true, Kept::Nothing, "", ""},
    {"QApDataComp.CNavigatorPanel", true, Kept::Nothing, "", ""},
    {"QApComp.CLabel", false, Kept::Nothing, "", ""},
    {"QApComp.CLocalizer", false, Kept::Nothing, "", ""},
    {"QApComp.CUser", false, Kept::Nothing, "", ""},
    {"QApDataComp.CKeySet", false, Kept::Nothing, "", ""},
    {"QApDataComp.CRow", false, Kept::Nothing, "", ""},
    {"QApDataComp.CHeaderRow", false, Kept::Nothing, "", ""},
    {"QApDataComp.CBrowse", false, Kept::Nothing, "", ""},
    {"QApDataComp.CCell", false, Kept::Nothing, "", ""},
    {"QApDataComp.CDetailRow", false, Kept::Nothing, "", ""},
    {"QApDataComp.CDetail", false, Kept::Nothing, "", ""},
}};
constexpr std::string_view ownComponents = "QuellonDemo.";

const Input* inputOf(std::string_view progId) {
    for (const Input& i : inputs)
        if (text::iequals(progId, i.progId)) return &i;
    return nullptr;
}

// Put back only what differs: a put tells the component's receiver of a change, and a
// box that holds its tag's value has none to tell.
void restore(quellon::Object& c, const Input& input, const Variant& params) {
    if (input.kept == Kept::Nothing) return;
    const std::string property(input.property);
    if (input.kept == Kept::Cleared) {
        if (!variantToText(c.get(property)).empty()) c.put(property, std::string());
        return;
    }
    const Variant given = tableValue(params, input.param);
    const std::string tagText = given.isEmpty() || given.isNull() ? std::string() : variantToText(given);
    if (input.kept == Kept::Flag) {
        const bool checked = text::iequals(tagText, "true");
        if (c.get(property).toBool() != checked) c.put(property, checked);
    } else if (variantToText(c.get(property)) != tagText) {
        c.put(property, tagText);
    }
}

}  // namespace

bool keepsTyping(const Variant& component) {
    if (!live(component)) return false;
    const quellon::ClassInfo* info = component.object()->classInfo();
    const Input* input = info ? inputOf(info->progId()) : nullptr;
    if (!input || (input->kept != Kept::Text && input->kept != Kept::Flag)) return false;
    return !text::iequals(input->progId, "QApComp.CEdit") || !component.object()->get("password").toBool();
}

std::optional<bool> takesPost(std::string_view progId) {
    const Input* input = inputOf(progId);
    return input ? std::optional<bool>(input->takesPost) : std::nullopt;
}

bool forgetUserInputs(quellon::Object& session, const Variant& sender) {
    Variant made;
    try {
        made = session.call("getMadeComponents");
    } catch (const std::exception&) {
        return false;
    }
    if (!made.isArray() || made.array().dims() != 2) return true;
    const quellon::SafeArray& rows = made.array();
    const int32_t c0 = rows.lbound(2);
    bool all = true;
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
        const std::string progId = variantToText(rows.at(r, c0));
        const Variant component = rows.at(r, c0 + 2);
        if (!live(component) || (live(sender) && component.object().get() == sender.object().get())) continue;
        // One component that fails keeps none of the others from being put back.
        try {
            if (const Input* input = inputOf(progId)) {
                restore(*component.object(), *input, rows.at(r, c0 + 3));
            } else if (text::iequals(std::string_view(progId).substr(0, ownComponents.size()), ownComponents)) {
                sendOnlyTo(session, USER_LEFT, sender, variantToText(rows.at(r, c0 + 1)));
            } else {
                // What it may keep of the user is unknown here, so it may keep it.
                all = false;
                session.call("writeLogLine", {3, "PageControl.logout", 0,
                                              "Error: the component " + variantToText(rows.at(r, c0 + 1)) + " of class " +
                                                  progId + " is not known to the logout, which cannot put it back."});
            }
        } catch (const std::exception&) {
            all = false;
        }
    }
    return all;
}
