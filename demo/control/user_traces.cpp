#include "demo/control/user_traces.h"

#include <array>
#include <string_view>

#include "components/basic/comp_helpers.h"
#include "demo/control/session_objects.h"
#include "platform/text/casefold.h"

using quellon::Variant;
namespace text = quellon::text;

namespace {

// The kinds of input a user types or chooses in: the property that holds it and the tag
// parameter it starts from. A flag holds true only when its parameter says "true".
struct Input {
    std::string_view progId, property, param;
    bool flag;
};
constexpr std::array<Input, 6> inputs{{
    {"QApComp.CEdit", "text", "text", false},
    {"QApComp.CTextArea", "text", "text", false},
    {"QApComp.CChoice", "selected", "selected", false},
    {"QApComp.CRadioPanel", "selected", "selected", false},
    {"QApComp.CCheckBox", "checked", "checked", true},
    {"QApComp.CCheckBox2", "checked", "checked", true},
}};
constexpr std::string_view ownComponents = "QuellonDemo.";

const Input* inputOf(const std::string& progId) {
    for (const Input& i : inputs)
        if (text::iequals(progId, i.progId)) return &i;
    return nullptr;
}

// Put back only what differs: a put tells the component's receiver of a change, and a
// box that holds its tag's value has none to tell.
void restore(quellon::Object& c, const Input& input, const Variant& params) {
    const Variant given = tableValue(params, input.param);
    const std::string tagText = given.isEmpty() || given.isNull() ? std::string() : variantToText(given);
    const std::string property(input.property);
    if (input.flag) {
        const bool checked = text::iequals(tagText, "true");
        if (c.get(property).toBool() != checked) c.put(property, checked);
    } else if (variantToText(c.get(property)) != tagText) {
        c.put(property, tagText);
    }
}

}  // namespace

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
            }
        } catch (const std::exception&) {
            all = false;
        }
    }
    return all;
}
