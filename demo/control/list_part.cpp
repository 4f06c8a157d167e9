#include "demo/control/list_part.h"

#include <algorithm>
#include <stdexcept>

#include "components/basic/comp_helpers.h"
#include "demo/control/date_filter.h"
#include "demo/control/session_objects.h"
#include "demo/control/typed_text.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

void ListPart::Search::bind(EntryFields& f, Search& s) {
    f.required("button", s.button);
    f.required("keyset", s.keyset);
    f.required("param", s.param);
    f.required("edit", s.edit);
}

void ListPart::RowLink::bind(EntryFields& f, RowLink& r) {
    f.required("field", r.field);
    f.required("guard", r.guard);
    f.required("panel", r.panel);
    f.required("edit", r.edit);
    f.required("button", r.button);
}

void ListPart::Guarded::bind(EntryFields& f, Guarded& g) {
    f.required("button", g.button);
    f.required("guard", g.guard);
}

void ListPart::Linked::bind(EntryFields& f, Linked& l) {
    f.required("keyset", l.keyset);
    f.required("browse", l.browse);
}

void ListPart::DateBox::bind(EntryFields& f, DateBox& d) {
    f.required("edit", d.edit);
    f.required("label", d.label);
}

void ListPart::Locations::bind(EntryFields& f, Locations& l) {
    f.required("detail", l.detail);
    f.required("label", l.label);
    f.required("slots", l.slots);
}

void ListPart::init(TagReader& tag) {
    c_.notice = tag.text("notice");
    c_.searches = tag.entries<Search>("search");
    c_.plainWords = tag.list("plainWords");
    c_.literals = tag.list("literals");
    c_.containing = tag.list("containing");
    c_.numbers = tag.list("numbers");
    c_.dates = tag.entries<DateBox>("dates");
    c_.rowLinks = tag.entries<RowLink>("rowLinks");
    c_.guarded = tag.entries<Guarded>("guarded");
    c_.linked = tag.entries<Linked>("linked");
    if (auto locations = tag.entry<Locations>("locations")) {
        const std::optional<int> slots = parseInteger(locations->slots);
        if (!slots || *slots < 1 || *slots > 5)
            throw std::invalid_argument("The page controller's locations entry gives " + locations->slots +
                                        " slots: from 1 to 5 are shown");
        c_.locations = std::move(*locations);
        c_.locations.count = *slots;
    }
}

// ---- the steps of a request ----

void ListPart::beginRequest(const Variant&) {
    tell(std::string());
    for (const DateBox& d : c_.dates) page_.setLabel(d.label, std::string());
    notDate_ = false;
    emptied_.clear();
    searchedKeySet_.clear();
}

void ListPart::takePost(const Variant& mess, const Variant& fields) {
    pendingLink_ = {};
    if (c_.rowLinks.empty() || !live(fields)) return;
    for (size_t i = 0; i < c_.rowLinks.size(); ++i) {
        const Variant v = tableValue(fields, c_.rowLinks[i].field);
        if (v.isEmpty() || v.isNull()) continue;
        pendingLink_ = {i + 1, v.toText()};
        request_ = quellon::objectOf(mess, "processMessage").get("data");
        return;
    }
}

void ListPart::settle() {
    const auto [index, key] = std::exchange(pendingLink_, {});
    const Variant request = std::exchange(request_, Variant());
    if (index == 0 || !page_.loggedIn()) return;
    const RowLink& link = c_.rowLinks[index - 1];
    // The row leads where the user's own menu button would: a forged link to a page he may not see
    // does nothing but say so.
    if (!visibleComponent(page_.component(link.guard)) || !page_.permitted(link.panel)) return page_.deny();
    const Variant button = page_.component(link.button);
    if (!live(button) || !button.object()->get("visible").toBool() || !button.object()->get("enabled").toBool()) return;
    if (!plainRecordNumber(key)) return tell("list.noSuchRecord");
    Variant edit = page_.component(link.edit);
    if (!live(edit)) return;
    edit.object()->put("text", key);
    page_.focus(link.panel);
    // A form of its own acts on a click once it has taken a post of its page:
    // it is handed this request, which holds none of its fields.
    if (const std::string form = page_.press(link.button); !form.empty())
        sendOnlyTo(page_.session(), msg::PROCESS_FORM, page_.self(), form, request);
}

bool ListPart::click(const std::string& sender) {
    // A button may feed several key sets (a document and its lines): each is loaded once.
    std::vector<std::string> loaded;
    for (const Search& s : c_.searches) {
        if (!text::iequals(sender, s.button) || namedIn(loaded, s.keyset)) continue;
        loaded.push_back(s.keyset);
        const bool first = loaded.size() == 1;
        // The first key set of a button is what the user searched: it says why it shows nothing.
        if (first) searchedKeySet_ = s.keyset;
        // A search of a page the user may not see loads nothing, and says so rather than that nothing was found.
        const auto page = std::find_if(keySets_.pages().begin(), keySets_.pages().end(),
                                       [&](const Page& p) { return namedIn(p.keysets, s.keyset); });
        if (page != keySets_.pages().end() && !page_.permitted(page->panel)) {
            page_.deny();
            continue;
        }
        const PageKeySets::Load load = keySets_.loadKeySet(s.keyset, true);
        // A number box reads no filter: what it refuses is no number of a record.
        // A date box says beside itself that a value is no date. A read that failed found nothing
        // and refused nothing: the page says why it shows nothing.
        if (!first || load == PageKeySets::Load::Unread) continue;
        if (load == PageKeySets::Load::Read) tellFound(s.keyset);
        else if (!notDate_) tell(isNumberBox(s.edit) ? "list.noSuchRecord" : "list.filterRefused");
    }
    return !loaded.empty();
}

void ListPart::userChanged(bool loggedIn) {
    if (loggedIn) {
        hideGuarded();
        giveLocations();
        return;
    }
    for (const std::string& name : hidden_) page_.showComponent(name, true);
    hidden_.clear();
    clearLocations();
}

void ListPart::beforeRender() {
    // After a search the user asked for, a list that shows nothing says so; a search refused
    // with a message of its own says nothing more.
    // A box of dates keeps its dates when the page changes language.
    if (!c_.dates.empty() && page_.languageChanged()) {
        const PageLocales l = page_.locales();
        for (const DateBox& d : c_.dates)
            page_.setLabel(d.edit, demofilter::rewriteDateFilter(page_.editText(d.edit), l.posted, l.shown));
    }
    // Locations the login could not read are asked again where they are shown; while they cannot be,
    // the page says why it shows the stock at none of them.
    if (locationsUnread_ != 0 && page_.loggedIn() && page_.onFocusedPage(c_.locations.detail) && !giveLocations())
        keySets_.unread(locationsUnread_);
    const std::string keyset = std::exchange(searchedKeySet_, std::string());
    if (keyset.empty() || page_.saying() || notDate_) return;
    Variant ks = page_.component(keyset);
    if (live(ks) && ks.object()->call("isEmpty").toBool()) page_.say("shop.nothingFound");
}

// ---- searches ----

bool ListPart::fill(const std::string& keyset, quellon::Object& ks, const Variant& params) {
    for (const Search& s : c_.searches) {
        if (!text::iequals(s.keyset, keyset)) continue;
        // A value the box could not have sent, or a filter the ERP could not read, is never sent, and the
        // page shows nothing of what it showed before. A value the box could not have sent is not kept
        // either, and every other key set the box feeds in this request shows nothing too.
        const bool emptied = namedIn(emptied_, s.edit);
        const bool fits = !emptied && fitsBox(s.edit, page_.choiceOrEdit(s.edit));
        const std::optional<std::string> value = fits ? searchValue(s) : std::nullopt;
        if (!value) {
            if (!fits && !emptied) {
                page_.setLabel(s.edit, std::string());
                page_.say("shop.badSearch");
                emptied_.push_back(s.edit);
            }
            if (!ks.call("isEmpty").toBool()) ks.call("clear");
            return false;
        }
        if (value->empty()) quellon::objectOf(params, "commandParameters").call("deleteValueByKey", {s.param});
        else tableAdd(params, s.param, *value);
    }
    passSearch(keyset, params);
    return true;
}

std::optional<std::string> ListPart::searchValue(const Search& s) {
    const std::string typed = page_.choiceOrEdit(s.edit);
    // Only the pages that say why a search shows nothing check what was typed;
    // the others hand it to their modules as before.
    if (c_.notice.empty()) return typed;
    // A module that searches for what contains the text, or for one exact value, takes it as one value, whatever it holds.
    const bool literal = namedIn(c_.literals, s.edit) || namedIn(c_.literals, s.keyset);
    if (isNumberBox(s.edit)) {
        const std::optional<std::string> number = numberFilter(typed);
        return number && literal ? typed : number;
    }
    if (literal) return typed;
    if (const DateBox* d = dateBox(s.edit)) {
        const demofilter::DateFilter f = demofilter::dateFilter(typed, page_.locales().posted);
        if (f.fault == demofilter::DateFilterFault::NotDate) {
            page_.setLabel(d->label, "list.notDate");
            notDate_ = true;
        }
        if (f.fault != demofilter::DateFilterFault::None) return std::nullopt;
        return f.text;
    }
    if (namedIn(c_.containing, s.edit)) return insideContains(searchFilter(typed, true));
    return searchFilter(typed, namedIn(c_.plainWords, s.edit));
}

const ListPart::DateBox* ListPart::dateBox(const std::string& edit) const {
    for (const DateBox& d : c_.dates)
        if (text::iequals(d.edit, edit)) return &d;
    return nullptr;
}

bool ListPart::fitsBox(const std::string& name, const std::string& value) {
    if (holdsControlCharacter(value)) return false;
    Variant box = page_.component(name);
    int32_t limit = 0;
    try {
        if (live(box)) limit = box.object()->get("maxLength").toI4();
    } catch (const std::exception&) {
        limit = 0;  // a choice: its value is one of its own
    }
    return limit <= 0 || text::charCount(value) <= static_cast<size_t>(limit);
}

void ListPart::passSearch(const std::string& keyset, const Variant& params) {
    for (const Linked& l : c_.linked) {
        if (!text::iequals(l.keyset, keyset)) continue;
        Variant b = page_.component(l.browse);
        if (!live(b)) continue;
        for (const Search& s : c_.searches) {
            if (!text::iequals(s.keyset, keyset)) continue;
            const Variant value = tableValue(params, s.param);
            if (value.isEmpty()) b.object()->call("removeCommandParam", {s.param});
            else b.object()->call("addCommandParam", {s.param, value});
        }
        b.object()->call("update");
    }
}

void ListPart::tell(const std::string& key) {
    if (!c_.notice.empty()) page_.setLabel(c_.notice, key);
}

// After a search a user asked for: nothing on a page of one record means no such
// record, nothing on a list means nothing found.
void ListPart::tellFound(const std::string& keyset) {
    Variant ks = page_.component(keyset);
    if (!live(ks) || !ks.object()->call("isEmpty").toBool()) return;
    tell(ks.object()->get("pageSize").toI4() == 1 ? "list.noSuchRecord" : "list.nothingFound");
}

// ---- the menu and the item page ----

void ListPart::hideGuarded() {
    for (const Guarded& g : c_.guarded) {
        if (visibleComponent(page_.component(g.guard))) continue;
        Variant c = page_.component(g.button);
        if (!live(c)) continue;
        c.object()->put("visible", false);
        hidden_.push_back(g.button);
    }
}

bool ListPart::giveLocations() {
    const Locations& l = c_.locations;
    if (l.count == 0) return true;
    Variant detail = page_.component(l.detail);
    if (!live(detail)) return true;
    std::vector<std::pair<std::string, std::string>> found;
    try {
        Variant rows = page_.hostCall("ItemInventoryLocations");
        if (rows.isArray() && rows.array().dims() == 2) {
            const SafeArray& a = rows.array();
            for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
                std::string code = variantToText(a.at(r, a.lbound(2)));
                if (!TrimSpaces(code).empty()) found.emplace_back(code, variantToText(a.at(r, a.lbound(2) + 1)));
            }
        }
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.locations", std::string("Error: ") + e.what());
        // The user's locations are not known: none is shown for want of an answer; the item page asks again.
        locationsUnread_ = quellon::failureCode(e);
        return false;
    }
    locationsUnread_ = 0;
    for (int32_t n = 1; n <= l.count; ++n) {
        const std::string slot = "Loc" + std::to_string(n);
        if (static_cast<size_t>(n) <= found.size()) {
            detail.object()->call("addCommandParam", {slot, found[n - 1].first});
            page_.setLabel(l.label + std::to_string(n), found[n - 1].first);
        } else {
            detail.object()->call("removeCommandParam", {slot});
            page_.setLabel(l.label + std::to_string(n), std::string());
        }
    }
    detail.object()->call("update");
    return true;
}

void ListPart::clearLocations() {
    locationsUnread_ = 0;
    Variant detail = page_.component(c_.locations.detail);
    for (int32_t n = 1; live(detail) && n <= c_.locations.count; ++n) {
        detail.object()->call("removeCommandParam", {"Loc" + std::to_string(n)});
        page_.setLabel(c_.locations.label + std::to_string(n), std::string());
    }
}
