// The back office's lists as a user meets them: a plain word searches by what a
// record's number or name contains, each row opens its record's page, a search
// says why it shows nothing, and a menu button leads only where the user's
// permissions let him see something.
#include <algorithm>
#include <utility>

#include "demo/control/page_control.h"
#include "filter_parser.h"
#include "lib/string_tokenizer.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

namespace {

// Longer texts are no search a user typed; the ERP would refuse them anyway.
constexpr size_t longestFilter = 250;

// A record number a row link may carry: it holds nothing the filter language reads
// as an operator or a wildcard. Parentheses pass for numbers such as SO(7): the
// order pages take their number box as one quoted number, and elsewhere the
// parser refuses them inside a value rather than widening the filter.
bool plainKey(const std::string& key) {
    return !key.empty() && key.size() <= 20 && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '(' || c == ')';
    });
}

// A text a box may send to the ERP at all: no longer than a filter may be, UTF-8, no control characters.
bool sendable(const std::string& t) {
    return t.size() <= longestFilter && text::repairUtf8(t) == t && !holdsControlCharacter(t);
}

}  // namespace

bool holdsControlCharacter(const std::string& t) {
    return std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

std::optional<std::string> searchFilter(const std::string& typed, bool plainWordContains) {
    const std::string t = TrimSpaces(typed);
    if (t.empty()) return t;
    if (!sendable(t)) return std::nullopt;
    const quellon::erp::ParsedFilter parsed = quellon::erp::parseFilter(t);
    if (!parsed.tree || parsed.error) return std::nullopt;
    if (!plainWordContains) return t;
    // A single bare value without wildcards, read back as exactly what was typed,
    // holds no operator: wrapping it cannot change what else the filter means.
    using Node = quellon::erp::FilterNode;
    const Node& n = *parsed.tree;
    const bool plain = n.kind == Node::Kind::Compare && n.op == Node::Op::Eq && !n.ignoreCase && n.low &&
                       !n.low->wildcard && n.low->text == t;
    return plain ? "@*" + t + "*" : t;
}

std::optional<std::string> insideContains(const std::optional<std::string>& filter) {
    if (!filter || filter->empty()) return filter;
    // @* and * around it become conditions that every value meets, and the filter one more beside them.
    return "*&(" + *filter + ")&*";
}

std::optional<std::string> numberFilter(const std::string& typed) {
    const std::string t = TrimSpaces(typed);
    if (t.empty()) return t;
    if (!sendable(t)) return std::nullopt;
    // Inside apostrophes every character stands for itself; an apostrophe is written twice.
    std::string quoted = "'";
    for (char c : t) {
        quoted += c;
        if (c == '\'') quoted += c;
    }
    return quoted + "'";
}

void TPageControl::initLists(const Variant& params) {
    notice_ = textParam(params, "notice");
    plainWords_ = listParam(textParam(params, "plainWords"));
    literals_ = listParam(textParam(params, "literals"));
    containing_ = listParam(textParam(params, "containing"));
    numbers_ = listParam(textParam(params, "numbers"));
    for (const auto& e : namedEntries("rowLinks", textParam(params, "rowLinks"), {"field", "guard", "panel", "edit", "button"}))
        rowLinks_.push_back({e[0], e[1], e[2], e[3], e[4]});
    for (const auto& e : namedEntries("guarded", textParam(params, "guarded"), {"button", "guard"}))
        guarded_.emplace_back(e[0], e[1]);
}

std::optional<std::string> TPageControl::searchValue(const Search& s) {
    const std::string typed = choiceOrEdit(s.edit);
    // Only the pages that say why a search shows nothing check what was typed;
    // the others hand it to their modules as before.
    if (notice_.empty()) return typed;
    // A module that searches for what contains the text, or for one exact value, takes it as one value, whatever it holds.
    const bool literal = namedIn(literals_, s.edit) || namedIn(literals_, s.keyset);
    if (isNumberBox(s.edit)) {
        const std::optional<std::string> number = numberFilter(typed);
        return number && literal ? typed : number;
    }
    if (literal) return typed;
    if (namedIn(containing_, s.edit)) return insideContains(searchFilter(typed, true));
    return searchFilter(typed, namedIn(plainWords_, s.edit));
}

bool TPageControl::isNumberBox(const std::string& edit) const {
    return namedIn(numbers_, edit);
}

void TPageControl::tell(const std::string& key) {
    if (!notice_.empty()) setLabel(notice_, key);
}

// After a search a user asked for: nothing on a page of one record means no such
// record, nothing on a list means nothing found.
void TPageControl::tellFound(const std::string& keyset) {
    Variant ks = component(keyset);
    if (!live(ks) || !ks.object()->call("isEmpty").toBool()) return;
    tell(ks.object()->get("pageSize").toI4() == 1 ? "list.noSuchRecord" : "list.nothingFound");
}

void TPageControl::takeRowLink(const Variant& mess, const Variant& fields) {
    pendingLink_ = {};
    if (rowLinks_.empty() || !live(fields)) return;
    for (size_t i = 0; i < rowLinks_.size(); ++i) {
        const Variant v = tableValue(fields, rowLinks_[i].field);
        if (v.isEmpty() || v.isNull()) continue;
        pendingLink_ = {i + 1, v.toText()};
        request_ = quellon::objectOf(mess, "processMessage").get("data");
        return;
    }
}

void TPageControl::runRowLink() {
    const auto [index, key] = std::exchange(pendingLink_, {});
    const Variant request = std::exchange(request_, Variant());
    if (index == 0 || !loggedIn()) return;
    const RowLink& link = rowLinks_[index - 1];
    // The row leads where the user's own menu button would: a forged link to a page he may not see
    // does nothing but say so.
    if (!visibleComponent(component(link.guard)) || !permitted(link.panel)) return denyPage();
    if (!pressable(component(link.button))) return;
    if (!plainKey(key)) return tell("list.noSuchRecord");
    Variant edit = component(link.edit);
    if (!live(edit)) return;
    edit.object()->put("text", key);
    focus(link.panel);
    // A form of its own acts on a click once it has taken a post of its page:
    // it is handed this request, which holds none of its fields.
    if (const std::string form = press(link.button); !form.empty())
        session().call("sendMessage", {msg::PROCESS_FORM, self_, form, msg::RECEIVER_ONLY, request});
}

void TPageControl::hideGuarded() {
    for (const auto& [button, guard] : guarded_) {
        if (visibleComponent(component(guard))) continue;
        Variant c = component(button);
        if (!live(c)) continue;
        c.object()->put("visible", false);
        hidden_.push_back(button);
    }
}
