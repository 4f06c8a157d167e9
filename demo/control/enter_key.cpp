// Enter in a text box submits the form through its first submit button. Each
// page's form holds many buttons (the bar's, the language flags, the rows'), so
// the pages put a default button of their own first, and the controller turns
// it into the button the user means: that of the box he typed into, else the
// page's main one.
#include <utility>

#include "demo/control/page_control.h"
#include "lib/string_tokenizer.h"
#include "platform/text/casefold.h"

using quellon::Variant;
namespace text = quellon::text;

namespace {

std::vector<std::string> pairOf(const std::string& entry) { return listParam(entry, ":"); }

}  // namespace

void TPageControl::initEnter(const Variant& params) {
    enterField_ = textParam(params, "enter");
    for (const std::string& e : listParam(textParam(params, "enterFields")))
        if (auto p = pairOf(e); p.size() == 2) enterFields_.push_back({p[0], p[1]});
    for (const std::string& e : listParam(textParam(params, "enterPages")))
        if (auto p = pairOf(e); p.size() == 2) enterPages_.push_back({p[0], p[1]});
}

// The default button was posted only when Enter submitted the form; a click posts its own button instead.
void TPageControl::takeEnter(const Variant& fields) {
    pendingEnter_.clear();
    if (enterField_.empty() || !live(fields) || tableValue(fields, enterField_).isEmpty()) return;
    // A box that holds text names its button; a box the page did not show was not posted.
    for (const EnterRule& r : enterFields_) {
        const Variant typed = tableValue(fields, r.field);
        if (!typed.isEmpty() && !TrimSpaces(variantToText(typed)).empty()) {
            pendingEnter_ = r.button;
            return;
        }
    }
    pendingEnter_ = "#page";  // the page's main button, known once the focus has settled
}

void TPageControl::runEnter() {
    std::string button = std::exchange(pendingEnter_, std::string());
    if (button == "#page") {
        button.clear();
        const std::string page = focusedPage();
        for (const EnterRule& r : enterPages_)
            if (text::iequals(r.field, page)) button = r.button;
    }
    if (!button.empty()) onClick(button);
}
