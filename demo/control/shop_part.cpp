#include "demo/control/shop_part.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "components/basic/comp_helpers.h"
#include "demo/control/favourite_caption.h"
#include "demo/control/session_objects.h"
#include "demo/control/shop_favourites.h"
#include "demo/control/typed_text.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"

using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;


void ShopPart::Choice::bind(EntryFields& f, Choice& c) {
    f.required("component", c.component);
    f.optional("rows", c.rows);
    f.optional("keys", c.keys);
    f.optional("note", c.note);
}
void ShopPart::CommandParam::bind(EntryFields& f, CommandParam& p) {
    f.required("component", p.component);
    f.required("param", p.param);
    f.required("value", p.value);
}
void ShopPart::RowActions::bind(EntryFields& f, RowActions& r) {
    f.required("add", r.add);
    f.required("quantity", r.quantity);
    f.required("favourite", r.favourite);
    f.required("show", r.show);
}
void ShopPart::Item::bind(EntryFields& f, Item& i) {
    f.required("panel", i.panel);
    f.required("keyset", i.keyset);
    f.required("detail", i.detail);
    f.optional("text", i.text);
}
void ShopPart::Favourites::bind(EntryFields& f, Favourites& v) {
    f.required("button", v.button);
    f.required("keyset", v.keyset);
    f.optional("browse", v.browse);
    f.optional("all", v.all);
}
void ShopPart::Currency::bind(EntryFields& f, Currency& c) {
    f.required("field", c.field);
    f.list("labels", c.labels, true);
}
void ShopPart::Welcome::bind(EntryFields& f, Welcome& w) {
    f.required("panel", w.panel);
    f.required("list", w.list);
}

void ShopPart::init(TagReader& tag) {
    // The basket's entries are read where they stand among the shop's: a tag with two faults is told of the same one first.
    ShopBasket::Config b;
    b.orderLevel = tag.number("orderLevel", 1);
    b.basket = tag.entry<ShopBasket::Basket>("basket").value_or(ShopBasket::Basket{});
    b.addItem = tag.entry<ShopBasket::AddItem>("addItem").value_or(ShopBasket::AddItem{});
    b.ordering.order = tag.entry<ShopOrder::Order>("order").value_or(ShopOrder::Order{});
    b.ordering.orderParams = tag.entries<ShopOrder::OrderParam>("orderParams");
    c_.choices = tag.entries<Choice>("choices");
    for (const Choice& c : c_.choices)
        if (c.rows.empty() == c.keys.empty())
            throw std::invalid_argument("The page controller's choices entry for " + c.component +
                                        " names one of rows= and keys=, the command that fills it");
    c_.registeredKeySets = tag.list("registeredKeysets");
    c_.commandParams = tag.entries<CommandParam>("commandParams");
    c_.rowActions = tag.entry<RowActions>("rowActions").value_or(RowActions{});
    c_.item = tag.entry<Item>("item").value_or(Item{});
    b.totals = tag.entry<ShopBasket::Totals>("basketTotal");
    c_.registeredOnly = tag.list("registeredOnly");
    c_.favourites = tag.entry<Favourites>("favourites").value_or(Favourites{});
    b.basketLines = tag.entry<ShopBasket::BasketLines>("basketLines").value_or(ShopBasket::BasketLines{});
    b.basketCount = tag.text("basketCount");
    c_.currency = tag.entry<Currency>("currency").value_or(Currency{});
    c_.welcome = tag.entry<Welcome>("welcome");
    welcoming_ = c_.welcome.has_value();
    b.ordering.orderDate = tag.text("orderDate");
    b.ordering.orderDateMessage = tag.text("orderDateMessage");
    // An order shows in the key sets a registered user alone loads, his history.
    b.ordering.history = c_.registeredKeySets;
    basket_.init(std::move(b));
    std::vector<std::pair<std::string, std::string>> detailParams;
    for (const CommandParam& p : c_.commandParams)
        if (text::iequals(p.component, c_.item.detail)) detailParams.emplace_back(p.param, p.value);
    catalogue_.init(c_.item.detail, std::move(detailParams));
}

// ---- the steps of a request ----

void ShopPart::settle() { runRowAction(); }

void ShopPart::beginRequest(const Variant&) {
    // The login part may load the first page's lists as this request begins: the welcome holds from the start.
    if (std::exchange(begun_, true)) welcoming_ = false;
    favouritesAsked_ = false;
    basket_.beginRequest();
}

void ShopPart::takePost(const Variant&, const Variant& fields) {
    // A post that was taken asks for something (a login, a search, an item); one that was not has no fields.
    if (live(fields) && tableCount(fields) > 0) welcoming_ = false;
    takeRowAction(fields);
    basket_.takePost(fields);
}

bool ShopPart::click(const std::string& sender) {
    if (basket_.click(sender)) return true;
    auto is = [&](const std::string& button) { return !button.empty() && text::iequals(sender, button); };
    // The catalogue's menu button shows the catalogue, not the favourites it showed last; the page
    // core then moves the focus there.
    if (is(c_.favourites.all) && favouritesShown_) {
        favouritesShown_ = false;
        keySets_.loadKeySet(c_.favourites.keyset, false);
        return false;
    }
    if (is(c_.favourites.button)) {
        favouritesShown_ = true;
        favouritesAsked_ = true;
        keySets_.loadKeySet(c_.favourites.keyset, false);
        return true;
    }
    return false;
}

void ShopPart::userChanged(bool loggedIn) {
    if (loggedIn) {
        giveCommandParams();
        fillChoices(true);
        checkFavourites();
        basket_.restore();
        return;
    }
    basket_.leave();
    showExtendedText(std::string());
    favouritesShown_ = false;
    unreadChoices_.clear();
}

// A search of the favourites' key set shows what it finds, not the favourites.
void ShopPart::searching(const std::string& keyset) {
    if (text::iequals(keyset, c_.favourites.keyset)) favouritesShown_ = false;
}

bool ShopPart::mayLoad(const std::string& keyset) {
    return !welcoming_ && (registered() || !namedIn(c_.registeredKeySets, keyset));
}

bool ShopPart::fill(const std::string& keyset, quellon::Object&, const Variant& params) {
    giveCommandParams();
    if (!c_.favourites.keyset.empty() && text::iequals(keyset, c_.favourites.keyset))
        tableAdd(params, "GetFavorites", favouritesShown_ && registered());
    return true;
}

void ShopPart::beforeRender() {
    basket_.beforeRender();
    // The favourites asked for and none shown: the list says so, unless a message of this request says why.
    if (favouritesAsked_ && !page_.saying())
        if (Variant ks = page_.component(c_.favourites.keyset); live(ks) && ks.object()->call("isEmpty").toBool())
            page_.say("shop.nothingFound");
    favouritesAsked_ = false;
    // The basket and order controls are enabled by the access level, so a visitor who is not
    // registered (a forged post included) is told here why nothing was put into a basket or ordered.
    // A message of this request (a refused search) stays; the hint is for a page that says nothing else,
    // and for a visitor at all: without one the ERP cannot be reached, and nobody can log in. A page of
    // a login whose session ended, served by this one, says that the login went with that session.
    if (!page_.loggedIn()) return;
    if (!registered() && !page_.saying()) {
        if (basket_.buttonPosted()) basket_.askLogin();
        else page_.say(page_.postOfEndedLogin() ? "login.sessionEndedServed" : "shop.loginFirst");
    }
    fillChoices(false);
    // An order chooses from what its page offers: without the choices it needs it is not offered.
    if (!unreadChoices_.empty()) basket_.withholdOrder();
    if (c_.welcome) {
        page_.showComponent(c_.welcome->panel, welcoming_);
        page_.showComponent(c_.welcome->list, !welcoming_);
    }
    // The currency is asked of the price calculator: not before a price is shown.
    if (!welcoming_) showCurrency();
    const bool shown = registered();
    for (const std::string& name : c_.registeredOnly) page_.showComponent(name, shown);
}

// ---- the catalogue, the item page, the favourites and the choices ----

// The fixed parameters of the pages' commands; given before each rendering, since a
// component of a page not yet shown may be made late.
void ShopPart::giveCommandParams() {
    for (const CommandParam& p : c_.commandParams) {
        Variant c = page_.component(p.component);
        if (!live(c)) continue;
        const quellon::ClassInfo* info = c.object()->classInfo();
        if (info && info->className().find("KeySet") != std::string::npos)
            tableAdd(c.object()->get("commandParameters"), p.param, p.value);
        else
            c.object()->call("addCommandParam", {p.param, p.value});
    }
}

// The key-set choices (filters of the catalogue) are every visitor's, filled once they
// are on a page; the others a registered user's, filled at his login and, while their read fails, at
// every page after it.
void ShopPart::fillChoices(bool atLogin) {
    if (atLogin) unreadChoices_.clear();
    for (const Choice& c : c_.choices) {
        const bool keys = !c.keys.empty();
        if (!keys && (!registered() || (!atLogin && !namedIn(unreadChoices_, c.component)))) continue;
        Variant choice = page_.component(c.component);
        if (!live(choice)) continue;
        Variant items = choice.object()->get("items");
        if (!live(items) || (keys && !atLogin && tableCount(items) > 0)) continue;
        if (!keys) {
            fillFromRows(c, *choice.object());
            continue;
        }
        items.object()->call("clear");
        // The empty first choice filters nothing, and says so in the page's language.
        tableAdd(items, "", "catalog.allGroups");
        try {
            Variant keys = page_.moduleHost().call("makeKeySet", {c.keys, newTable()});
            if (keys.isArray() && keys.array().dims() == 1)
                for (int32_t i = keys.array().lbound(1); i <= keys.array().ubound(1); ++i)
                    if (std::string code = variantToText(keys.array().at(i)); !TrimSpaces(code).empty()) {
                        // Shown by its name where the application has one ("group.FINISHED"), in the page's language.
                        const std::string named = "group." + code;
                        const std::string name = page_.text(named);
                        tableAdd(items, code, name.empty() || name == named ? code : named);
                    }
        } catch (const std::exception& e) {
            page_.log(3, "PageControl.choices", std::string("Error: ") + e.what());
        }
        choice.object()->put("selected", std::string());
    }
    // A choice of this page that could not be read says so by itself, or in the page's notice.
    if (unreadChoices_.empty()) return;
    for (const Choice& c : c_.choices)
        if (namedIn(unreadChoices_, c.component) && c.note.empty() && page_.onFocusedPage(c.component))
            return keySets_.unread(choicesFailure_);
}

void ShopPart::fillFromRows(const Choice& c, quellon::Object& choice) {
    Variant items = choice.get("items");
    items.object()->call("clear");
    std::string first;
    std::erase(unreadChoices_, c.component);
    page_.setLabel(c.note, std::string());
    try {
        Variant rows = page_.moduleHost()
                           .call("makeCalcResultSet",
                                 {c.rows, newTable(), Variant(quellon::createObject("QApLib.FTable")), Variant()});
        if (rows.isArray() && rows.array().dims() == 2) {
            const SafeArray& a = rows.array();
            const int32_t c0 = a.lbound(2);
            for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
                const std::string code = variantToText(a.at(r, c0));
                if (TrimSpaces(code).empty()) continue;
                // A row's last column describes it in words (a location's name, an address),
                // what the user chooses by; the code, or a location's filter, says little to him.
                std::string label = code;
                if (a.ubound(2) > c0)
                    if (std::string name = TrimSpaces(variantToText(a.at(r, a.ubound(2)))); !name.empty()) label = name;
                tableAdd(items, code, label);
                if (first.empty()) first = code;
            }
        }
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.choices", std::string("Error: ") + e.what());
        // A choice drawn empty would order with nothing chosen: it offers nothing, says why, and is
        // read again for the next page.
        choicesFailure_ = quellon::failureCode(e);
        unreadChoices_.push_back(c.component);
        page_.setLabel(c.note, quellon::noAnswerCame(choicesFailure_) ? "shop.choiceBusy" : "shop.choiceUnread");
    }
    choice.put("selected", first);
}

// The currency of the prices shown, the logged-in user's (the anonymous visitor's included): the one the
// price calculator prices in, asked once per user; the login's own when no item can be priced.
void ShopPart::showCurrency() {
    if (c_.currency.field.empty()) return;
    const Variant attributes = page_.userAttributes();
    const std::string who = page_.userId();
    if (who == currencyUser_) return;
    const std::optional<std::string> priced = who.empty() ? std::string() : catalogue_.priceCurrency();
    // A currency the ERP gave no answer about is asked again at the next page; none is named meanwhile,
    // rather than one the prices may not be in.
    if (priced) currencyUser_ = who;
    std::string code = priced.value_or(std::string());
    if (priced && code.empty() && live(attributes)) code = TrimSpaces(variantToText(tableValue(attributes, c_.currency.field)));
    basket_.priceIn(code);
    for (const std::string& label : c_.currency.labels) page_.setLabel(label, code);
}

// The posted fields name at most one row action; the row's item is the button's value.
void ShopPart::takeRowAction(const Variant& fields) {
    pendingRow_ = RowAction{};
    if (!live(fields)) return;
    auto posted = [&](const std::string& name) {
        if (name.empty()) return std::string();
        const Variant v = tableValue(fields, name);
        return v.isEmpty() ? std::string() : TrimSpaces(v.toText());
    };
    // The favourite button posts the way its caption offered after its name: a page that offered
    // the other way than the favourites hold now does what it said, never the opposite.
    const std::string& favourites = c_.rowActions.favourite;
    const std::pair<RowAction::Kind, std::string> kinds[] = {
        {RowAction::Add, c_.rowActions.add},
        {RowAction::Favourite, favourites.empty() ? favourites : favourites + "." + std::string(favourite::Add)},
        {RowAction::Unfavourite, favourites.empty() ? favourites : favourites + "." + std::string(favourite::Remove)},
        {RowAction::Show, c_.rowActions.show},
        {RowAction::Remove, basket_.lines().remove}};
    for (const auto& [kind, field] : kinds) {
        std::string item = posted(field);
        if (item.empty()) continue;
        std::string quantity;
        if (kind == RowAction::Add) {
            // A row's box comes empty, standing for one piece; a post without the box is no page's.
            quantity = posted(c_.rowActions.quantity + item);
            if (quantity.empty() && !tableValue(fields, c_.rowActions.quantity + item).isEmpty()) quantity = "1";
        }
        pendingRow_ = {kind, item, quantity};
        return;
    }
    // Enter in a row's quantity box adds that row: the boxes come empty, so the one that holds text is the one typed in.
    if (c_.rowActions.quantity.empty() || page_.enter().field().empty() || tableValue(fields, page_.enter().field()).isEmpty()) return;
    auto typed = typedUnder(fields, c_.rowActions.quantity);
    if (!typed.empty()) pendingRow_ = {RowAction::Add, typed.front().first, typed.front().second, true};
}

void ShopPart::runRowAction() {
    const RowAction a = std::exchange(pendingRow_, RowAction{});
    if (a.byEnter) page_.enter().forget();
    if (a.kind == RowAction::None || !page_.loggedIn()) return;
    if (a.kind == RowAction::Add) basket_.add(a.item, a.quantity);
    else if (a.kind == RowAction::Favourite || a.kind == RowAction::Unfavourite)
        setFavourite(a.item, a.kind == RowAction::Favourite);
    else if (a.kind == RowAction::Remove) basket_.remove(a.item);
    else showItem(a.item);
}

void ShopPart::setFavourite(const std::string& item, bool add) {
    if (!registered()) return basket_.askLogin();
    if (!catalogue_.offers(item)) return;
    const FavouriteChange c =
        changeFavourite(page_.moduleHost(), item, add, [&](const std::string& e) { page_.log(3, "PageControl.favourites", e); });
    if (c.learnt == Learnt::NotDone) return page_.say("shop.favouriteFailed");
    // A change that may have been made is never told as failed: the lists show the favourites as they are read.
    page_.say(c.learnt == Learnt::Unknown ? "shop.favouriteInDoubt"
              : !add                      ? "shop.favouriteRemoved"
              : c.already                 ? "shop.favouriteAlready"
                                          : "shop.favouriteAdded");
    // A list of favourites on show changes with it; any list shows the row's toggle turned.
    if (favouritesShown_) keySets_.loadKeySet(c_.favourites.keyset, false);
    else if (Variant b = page_.component(c_.favourites.browse); live(b)) b.object()->call("update");
}

// At a registered user's login his favourites lose the items that are blocked or gone.
void ShopPart::checkFavourites() {
    if (c_.favourites.button.empty() || !registered()) return;
    try {
        page_.hostCall("CheckFavorites");
    } catch (const std::exception& e) {
        page_.log(2, "PageControl.favourites", std::string("Error: ") + e.what());
    }
}

void ShopPart::showItem(const std::string& item) {
    Variant ks = page_.component(c_.item.keyset);
    if (!live(ks)) return;
    if (!catalogue_.offers(item)) return;
    giveCommandParams();
    ks.object()->call("fillKeySet", {quellon::makeArray({Variant(item)})});
    if (Variant d = page_.component(c_.item.detail); live(d)) d.object()->call("update");
    showExtendedText(item);
    page_.focus(c_.item.panel);
}

// The extended text's lines come joined by "<br>". The detail escapes that as it escapes every
// value, so the text goes to a label of its own, which escapes it too: the joins become line
// breaks, which its style shows, and nothing the ERP holds turns into markup.
void ShopPart::showExtendedText(const std::string& item) {
    if (c_.item.text.empty()) return;
    std::string shown;
    quellon::HRESULT failure = 0;
    const Variant row = catalogue_.catalogueRow(item, quellon::makeArray({Variant("norm.1"), Variant("calc.ExtendedText")}), &failure);
    // A text that could not be read is not shown as none without a word.
    if (failure != 0) keySets_.unread(failure);
    if (row.isArray()) shown = variantToText(row.array().at(row.array().lbound(1), row.array().lbound(2) + 1));
    static const std::string join = "<br>";
    for (size_t at = shown.find(join); at != std::string::npos; at = shown.find(join, at + 1)) shown.replace(at, join.size(), "\n");
    page_.setLabel(c_.item.text, shown);
}
