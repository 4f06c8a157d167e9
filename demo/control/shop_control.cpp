// The shop's part of the page controller: the anonymous visitor, the basket
// kept in the basket browse's calculation table, the order and the choices
// filled from the module host. Every action on a basket or an order is
// checked here against the user's access level, whatever the page offered.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "demo/control/page_control.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/convert.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "platform/text/locale.h"

using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace {

// A basket quantity: a whole number from 1 to 9999, digits only.
std::optional<int32_t> quantityOf(const std::string& typed) {
    const std::string t = TrimSpaces(typed);
    int32_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n < 1 || n > 9999) return std::nullopt;
    return n;
}

// An item number as the ERP keeps it: up to 20 printable characters.
bool plausibleItem(const std::string& item) {
    return !item.empty() && item.size() <= 20 &&
           !holdsControlCharacter(item);
}

// The row of the basket's table that holds the item.
std::optional<int32_t> basketRow(quellon::Object& table, const std::string& item) {
    const int32_t n = table.call("count").toI4();
    for (int32_t i = 0; i < n; ++i)
        if (table.call("getFieldByIndex", {i, "Item"}).toText() == item) return i;
    return std::nullopt;
}

}  // namespace

void TPageControl::initShop(const Variant& params) {
    anonymous_ = textParam(params, "anonymous");
    orderLevel_ = numberParam(params, "orderLevel", 1);
    if (auto p = listParam(textParam(params, "basket"), ":"); p.size() == 2) {
        basketBrowse_ = p[0];
        basketKeySet_ = p[1];
    }
    if (auto p = listParam(textParam(params, "addItem"), ":"); p.size() == 3) {
        addButton_ = p[0];
        addItemEdit_ = p[1];
        addQuantityEdit_ = p[2];
    }
    if (auto p = listParam(textParam(params, "order"), ":"); p.size() == 2) {
        orderButton_ = p[0];
        orderNumber_ = p[1];
    }
    message_ = textParam(params, "message");
    for (const std::string& e : listParam(textParam(params, "orderParams"), ","))
        if (auto p = listParam(e, ":"); p.size() == 2) orderParams_.push_back({p[0], p[1]});
    for (const std::string& e : listParam(textParam(params, "choices"), ","))
        if (auto p = listParam(e, ":"); p.size() == 2 || (p.size() == 3 && text::iequals(p[2], "keys")))
            choices_.push_back({p[0], p[1], p.size() == 3});
    registeredKeySets_ = listParam(textParam(params, "registeredKeysets"), ",");
    for (const std::string& e : listParam(textParam(params, "linked"), ","))
        if (auto p = listParam(e, ":"); p.size() == 2) linked_.emplace_back(p[0], p[1]);
    for (const std::string& e : listParam(textParam(params, "commandParams"), ","))
        if (auto p = listParam(e, ":"); p.size() == 3) commandParams_.push_back({p[0], p[1], p[2]});
    if (auto p = listParam(textParam(params, "rowActions"), ":"); p.size() == 4) {
        rowAdd_ = p[0];
        rowQuantity_ = p[1];
        rowFavourite_ = p[2];
        rowShow_ = p[3];
    }
    if (auto p = listParam(textParam(params, "item"), ":"); p.size() == 3 || p.size() == 4) {
        itemPanel_ = p[0];
        itemKeySet_ = p[1];
        itemDetail_ = p[2];
        if (p.size() == 4) itemText_ = p[3];
    }
    if (auto p = listParam(textParam(params, "basketTotal"), ":"); p.size() == 3) totalLabels_ = p;
    registeredOnly_ = listParam(textParam(params, "registeredOnly"), ",");
    if (auto p = listParam(textParam(params, "favourites"), ":"); p.size() == 2) {
        favouritesButton_ = p[0];
        favouritesKeySet_ = p[1];
    }
    if (auto p = listParam(textParam(params, "basketLines"), ":"); p.size() == 3) {
        basketQuantity_ = p[0];
        basketRemove_ = p[1];
        basketUpdate_ = p[2];
    }
    basketCount_ = textParam(params, "basketCount");
    if (auto p = listParam(textParam(params, "currency"), ":"); p.size() == 2) {
        currencyField_ = p[0];
        currencyLabels_ = listParam(p[1], ",");
    }
    orderDate_ = textParam(params, "orderDate");
}

// The fixed parameters of the pages' commands; given before each rendering, since a
// component of a page not yet shown may be made late.
void TPageControl::giveCommandParams() {
    for (const CommandParam& p : commandParams_) {
        Variant c = component(p.component);
        if (!live(c)) continue;
        const quellon::ClassInfo* info = c.object()->classInfo();
        if (info && info->className().find("KeySet") != std::string::npos)
            tableAdd(c.object()->get("commandParameters"), p.param, p.value);
        else
            c.object()->call("addCommandParam", {p.param, p.value});
    }
}

bool TPageControl::registered() {
    Variant user = component(userName_);
    return loggedIn() && live(user) && user.object()->get("accessLevel").toI4() >= orderLevel_;
}

void TPageControl::loginAnonymous() {
    if (anonymous_.empty()) return;
    Variant user = component(userName_);
    if (!live(user)) return;
    quellon::Object& u = *user.object();
    std::vector<Variant> fields(fields_.begin(), fields_.end());
    u.put("commandName", loginCommand_);
    u.put("commandFields", quellon::makeArray(std::move(fields)));
    u.put("accessLevelKey", levelKey_);
    loginTried_ = true;
    try {
        // The anonymous visitor is a web user of the ERP like any other, with the empty password.
        if (!u.call("login", {anonymous_, std::string()}).toBool()) u.call("logout");
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.anonymous", std::string("Error: ") + e.what());
    }
}

bool TPageControl::shopClick(const std::string& sender) {
    if (!addButton_.empty() && text::iequals(sender, addButton_)) {
        // The number goes once: the next Enter in the page's other boxes is not another add.
        if (addToBasket(TrimSpaces(editText(addItemEdit_)), editText(addQuantityEdit_))) setLabel(addItemEdit_, {});
        return true;
    }
    if (!basketUpdate_.empty() && text::iequals(sender, basketUpdate_)) {
        if (changeBasket() && !typedQuantities_.empty()) say("shop.basketChanged");
        typedQuantities_.clear();
        return true;
    }
    if (!orderButton_.empty() && text::iequals(sender, orderButton_)) {
        // Quantities typed and not yet applied are what the user means to order.
        if (changeBasket()) placeOrder();
        typedQuantities_.clear();
        return true;
    }
    return false;
}

void TPageControl::say(const std::string& key) { setLabel(message_, key); }

void TPageControl::newShopRequest() {
    if (message_.empty()) return;
    say(std::string());
    setLabel(orderNumber_, std::string());
}

void TPageControl::explainShop() {
    // The basket and order controls are enabled by the access level, so a visitor who is not
    // registered (a forged post included) is told here why nothing was put into a basket or ordered.
    if (message_.empty() || registered()) return;
    // A message of this request (a refused search) stays; the hint is for a page that says nothing else.
    if (editText(message_).empty()) say("shop.loginFirst");
    // A forged focus link to a page the visitor may not see would show an empty page: he stays on the start page.
    Variant page = component(focusedPage());
    if (live(page) && !page.object()->get("visible").toBool()) focus(startPanel_);
}

void TPageControl::prepareShopPage() {
    fillChoices(false);
    showCurrency();
    if (registeredOnly_.empty()) return;
    const bool shown = registered();
    for (const std::string& name : registeredOnly_) showComponent(name, shown);
}

Variant TPageControl::basketTable() {
    Variant browse = component(basketBrowse_);
    if (!live(browse)) return Variant();
    Variant table = browse.object()->get("calcTable");
    if (!live(table)) return Variant();
    if (table.object()->call("columnCount").toI4() != 2)
        table.object()->call("defineColumns", {quellon::makeArray({Variant("Item"), Variant("Quantity")})});
    return table;
}

// What a choice or an edit holds is its "selected" or its "text".
static const char* heldBy(quellon::Object& box) {
    const quellon::ClassInfo* info = box.classInfo();
    return info && info->className().find("Choice") != std::string::npos ? "selected" : "text";
}

std::string TPageControl::choiceOrEdit(const std::string& name) {
    Variant c = component(name);
    if (!live(c)) return {};
    return TrimSpaces(c.object()->get(heldBy(*c.object())).toText());
}

void TPageControl::clearChoiceOrEdit(const std::string& name) {
    if (Variant c = component(name); live(c)) c.object()->put(heldBy(*c.object()), std::string());
}

// Only an item of the catalogue goes anywhere: the catalogue's own key set decides.
bool TPageControl::inCatalogue(const std::string& item) {
    if (!plausibleItem(item)) return false;
    try {
        Variant p = newTable();
        tableAdd(p, "ItemCode", item);
        tableAdd(p, "GetFavorites", false);
        Variant keys = quellon::objectOf(moduleHost(), "isconn").call("makeKeySet", {"CatalogKeySet", p});
        if (keys.isArray() && keys.array().dims() == 1)
            for (int32_t i = keys.array().lbound(1); i <= keys.array().ubound(1); ++i)
                if (keys.array().at(i).toText() == item) return true;
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.catalogue", std::string("Error: ") + e.what());
    }
    return false;
}

bool TPageControl::addToBasket(const std::string& item, const std::string& typedQuantity) {
    if (!registered()) return say("shop.loginFirst"), false;
    const std::optional<int32_t> quantity = quantityOf(typedQuantity);
    if (!quantity) return say("shop.badQuantity"), false;
    if (!inCatalogue(item)) return say("shop.noSuchItem"), false;
    Variant table = basketTable();
    if (!live(table)) return false;
    quellon::Object& t = *table.object();
    if (const std::optional<int32_t> row = basketRow(t, item)) {
        const int32_t sum = std::min(9999, t.call("getFieldByIndex", {*row, "Quantity"}).toI4() + *quantity);
        t.call("setFieldByIndex", {*row, "Quantity", sum});
    } else {
        t.call("add", {quellon::makeArray({Variant(item), Variant(*quantity)})});
    }
    showBasket();
    say("shop.added");
    return true;
}

// The basket rows' boxes as posted: the item after the prefix, the text typed (an empty box changes nothing).
void TPageControl::takeBasketQuantities(const Variant& fields) {
    typedQuantities_.clear();
    if (basketQuantity_.empty() || !live(fields)) return;
    const int32_t n = tableCount(fields);
    for (int32_t i = 0; i < n; ++i) {
        const std::string name = tableKey(fields, i);
        if (name.size() <= basketQuantity_.size() || name.compare(0, basketQuantity_.size(), basketQuantity_) != 0)
            continue;
        const std::string typed = TrimSpaces(variantToText(fields.object()->call("getValueByIndex", {i})));
        if (!typed.empty()) typedQuantities_.emplace_back(name.substr(basketQuantity_.size()), typed);
    }
}

bool TPageControl::changeBasket() {
    if (typedQuantities_.empty()) return true;
    if (!registered()) return say("shop.loginFirst"), false;
    Variant table = basketTable();
    if (!live(table)) return false;
    quellon::Object& t = *table.object();
    // Every typed quantity is checked before any is applied: one wrong box changes nothing.
    std::vector<std::pair<int32_t, int32_t>> changes;  // row, quantity (0 removes the row)
    for (const auto& [item, typed] : typedQuantities_) {
        const std::optional<int32_t> row = basketRow(t, item);
        const std::optional<int32_t> quantity = TrimSpaces(typed) == "0" ? std::optional<int32_t>(0) : quantityOf(typed);
        if (!quantity) return say("shop.badQuantity"), false;
        if (row) changes.emplace_back(*row, *quantity);
    }
    // Removed from the last row up, so the rows before keep their places.
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [row, quantity] : changes) {
        if (quantity == 0) t.call("deleteByIndex", {row});
        else t.call("setFieldByIndex", {row, "Quantity", quantity});
    }
    showBasket();
    return true;
}

void TPageControl::removeFromBasket(const std::string& item) {
    if (!registered()) return say("shop.loginFirst");
    Variant table = basketTable();
    if (!live(table)) return;
    if (const std::optional<int32_t> row = basketRow(*table.object(), item)) {
        table.object()->call("deleteByIndex", {*row});
        say("shop.removed");
    }
    showBasket();
}

// The posted fields name at most one row action; the row's item is the button's value.
void TPageControl::takeRowAction(const Variant& fields) {
    pendingRow_ = RowAction{};
    if (!live(fields)) return;
    auto posted = [&](const std::string& name) {
        if (name.empty()) return std::string();
        const Variant v = tableValue(fields, name);
        return v.isEmpty() ? std::string() : TrimSpaces(v.toText());
    };
    const std::pair<RowAction::Kind, std::string> kinds[] = {{RowAction::Add, rowAdd_},
                                                              {RowAction::Favourite, rowFavourite_},
                                                              {RowAction::Show, rowShow_},
                                                              {RowAction::Remove, basketRemove_}};
    for (const auto& [kind, field] : kinds) {
        std::string item = posted(field);
        if (item.empty()) continue;
        pendingRow_ = {kind, item, kind == RowAction::Add ? posted(rowQuantity_ + item) : std::string()};
        return;
    }
}

void TPageControl::runRowAction() {
    const RowAction a = std::exchange(pendingRow_, RowAction{});
    if (a.kind == RowAction::None || !loggedIn()) return;
    if (a.kind == RowAction::Add) addToBasket(a.item, a.quantity);
    else if (a.kind == RowAction::Favourite) toggleFavourite(a.item);
    else if (a.kind == RowAction::Remove) removeFromBasket(a.item);
    else showItem(a.item);
}

void TPageControl::toggleFavourite(const std::string& item) {
    if (!registered()) return say("shop.loginFirst");
    if (!inCatalogue(item)) return say("shop.noSuchItem");
    quellon::Object& host = quellon::objectOf(moduleHost(), "isconn");
    try {
        Variant p = newTable();
        tableAdd(p, "GetFavorites", true);
        Variant keys = host.call("makeKeySet", {"CatalogKeySet", p});
        bool favourite = false;
        if (keys.isArray() && keys.array().dims() == 1)
            for (int32_t i = keys.array().lbound(1); i <= keys.array().ubound(1) && !favourite; ++i)
                favourite = keys.array().at(i).toText() == item;
        Variant params = newTable();
        tableAdd(params, "ItemCode", item);
        tableAdd(params, "AddItem", !favourite);
        host.call("makeCalcResultSet", {"Favorites", params, Variant(quellon::createObject("QApLib.FTable")), Variant()});
        say(favourite ? "shop.favouriteRemoved" : "shop.favouriteAdded");
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.favourites", std::string("Error: ") + e.what());
        return say("shop.favouriteFailed");
    }
    // A list of favourites on show changes with it.
    if (favouritesShown_) loadKeySet(favouritesKeySet_);
}

// At a registered user's login his favourites lose the items that are blocked or gone.
void TPageControl::checkFavourites() {
    if (favouritesButton_.empty() || !registered()) return;
    try {
        hostCall("CheckFavorites");
    } catch (const std::exception& e) {
        writeLog(2, "PageControl.favourites", std::string("Error: ") + e.what());
    }
}

void TPageControl::showItem(const std::string& item) {
    Variant ks = component(itemKeySet_);
    if (!live(ks)) return;
    if (!inCatalogue(item)) return say("shop.noSuchItem");
    giveCommandParams();
    ks.object()->call("fillKeySet", {quellon::makeArray({Variant(item)})});
    if (Variant d = component(itemDetail_); live(d)) d.object()->call("update");
    showExtendedText(item);
    focus(itemPanel_);
}

// The extended text's lines come joined by "<br>". The detail escapes that as it escapes every
// value, so the text goes to a label of its own, which escapes it too: the joins become line
// breaks, which its style shows, and nothing the ERP holds turns into markup.
void TPageControl::showExtendedText(const std::string& item) {
    if (itemText_.empty()) return;
    std::string shown;
    Variant detail = component(itemDetail_);
    try {
        if (!item.empty() && live(detail)) {
            Variant p = newTable();
            tableAdd(p, "keyset", item);
            for (const CommandParam& c : commandParams_)
                if (text::iequals(c.component, itemDetail_)) tableAdd(p, c.param, c.value);
            Variant rows = quellon::objectOf(moduleHost(), "isconn")
                               .call("makeCalcResultSet", {detail.object()->get("commandName"), p,
                                                           Variant(quellon::createObject("QApLib.FTable")),
                                                           quellon::makeArray({Variant("norm.1"), Variant("calc.ExtendedText")})});
            if (rows.isArray() && rows.array().dims() == 2 && rows.array().ubound(1) >= rows.array().lbound(1) &&
                rows.array().ubound(2) > rows.array().lbound(2))
                shown = variantToText(rows.array().at(rows.array().lbound(1), rows.array().lbound(2) + 1));
        }
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.itemText", std::string("Error: ") + e.what());
    }
    static const std::string join = "<br>";
    for (size_t at = shown.find(join); at != std::string::npos; at = shown.find(join, at + 1)) shown.replace(at, join.size(), "\n");
    setLabel(itemText_, shown);
}

void TPageControl::showTotals() {
    if (totalLabels_.size() != 3) return;
    Variant table = basketTable();
    const bool empty = !live(table) || table.object()->call("count").toI4() == 0;
    std::vector<std::string> shown(3);
    // Each amount carries its currency's code.
    const std::string code = currencyShown_.empty() ? std::string() : " " + currencyShown_;
    if (!empty) {
        try {
            const Variant fields =
                quellon::makeArray({Variant("calc.Total"), Variant("calc.VATTotal"), Variant("calc.TotalIncVAT")});
            Variant rows = quellon::objectOf(moduleHost(), "isconn")
                               .call("makeCalcResultSet", {"BasketTotal", newTable(), table, fields});
            if (rows.isArray() && rows.array().dims() == 2) {
                const SafeArray& a = rows.array();
                quellon::Object& localizer = quellon::objectOf(session().get("localizer"), "localizer");
                for (int32_t c = 0; c < 3; ++c)
                    shown[static_cast<size_t>(c)] =
                        localizer.call("format", {a.at(a.lbound(1), a.lbound(2) + c)}).toText() + code;
            }
        } catch (const std::exception& e) {
            writeLog(3, "PageControl.total", std::string("Error: ") + e.what());
        }
    }
    for (size_t i = 0; i < 3; ++i) setLabel(totalLabels_[i], shown[i]);
}

void TPageControl::showBasket() {
    Variant table = basketTable();
    Variant ks = component(basketKeySet_);
    if (!live(table) || !live(ks)) return;
    const int32_t n = table.object()->call("count").toI4();
    if (n == 0) {
        if (!ks.object()->call("isEmpty").toBool()) ks.object()->call("clear");
    } else {
        std::vector<Variant> keys;
        keys.reserve(n);
        for (int32_t i = 0; i < n; ++i) keys.push_back(table.object()->call("getFieldByIndex", {i, "Item"}));
        ks.object()->call("fillKeySet", {quellon::makeArray(std::move(keys))});
    }
    if (Variant b = component(basketBrowse_); live(b)) b.object()->call("update");
    showBasketCount(table);
    showTotals();
}

void TPageControl::showBasketCount(const Variant& table) {
    if (basketCount_.empty()) return;
    int32_t pieces = 0;
    const int32_t n = live(table) ? table.object()->call("count").toI4() : 0;
    for (int32_t i = 0; i < n; ++i) pieces += table.object()->call("getFieldByIndex", {i, "Quantity"}).toI4();
    setLabel(basketCount_, std::to_string(pieces));
}

// The currency of the prices shown: the logged-in user's (the anonymous visitor's included).
void TPageControl::showCurrency() {
    if (currencyField_.empty()) return;
    std::string code;
    if (loggedIn())
        if (Variant user = component(userName_); live(user))
            code = TrimSpaces(variantToText(tableValue(user.object()->get("attributes"), currencyField_)));
    if (code == currencyShown_) return;
    currencyShown_ = code;
    for (const std::string& label : currencyLabels_) setLabel(label, code);
}

std::optional<Variant> TPageControl::typedDate(const std::string& edit) {
    const std::string typed = TrimSpaces(editText(edit));
    if (typed.empty()) return Variant();
    // The order of day, month and year is the one the page shows its dates in: the language's date
    // format, seen in how the localizer writes a day whose three parts differ.
    std::string order = "MM/dd/yyyy";
    try {
        quellon::Object& localizer = quellon::objectOf(session().get("localizer"), "localizer");
        const std::optional<quellon::Date> probe = quellon::dateFromParts({2003, 11, 22});
        const std::string shown = localizer.call("format", {Variant(*probe)}).toText();
        const size_t d = shown.find("22"), m = shown.find("11"), y = shown.find("03");
        if (d != std::string::npos && m != std::string::npos && y != std::string::npos) {
            std::vector<std::pair<size_t, std::string>> parts{{d, "dd"}, {m, "MM"}, {y, "yyyy"}};
            std::sort(parts.begin(), parts.end());
            order = parts[0].second + "/" + parts[1].second + "/" + parts[2].second;
        }
    } catch (const std::exception& e) {
        writeLog(2, "PageControl.date", std::string("Error: ") + e.what());
    }
    quellon::text::Locale locale = quellon::text::systemLocale();
    locale.shortDate = order;
    const std::optional<quellon::text::DateParts> parts = quellon::text::parseDateTime(typed, locale);
    if (!parts) return std::nullopt;
    const std::optional<quellon::Date> date = quellon::dateFromParts(*parts);
    if (!date) return std::nullopt;
    return Variant(*date);
}

void TPageControl::clearBasket() {
    Variant table = basketTable();
    if (live(table)) table.object()->call("clear");
    showBasket();
}

void TPageControl::placeOrder() {
    setLabel(orderNumber_, std::string());
    // A forged post of the order button from a session without a registered login orders nothing.
    if (!registered()) return say("shop.loginFirst");
    Variant table = basketTable();
    if (!live(table) || table.object()->call("count").toI4() == 0) return say("shop.basketEmpty");
    // An impossible date is refused here: the order module would take it for today.
    const std::optional<Variant> date = typedDate(orderDate_);
    if (!date) return say("shop.badDate");
    Variant params = newTable();
    for (const OrderParam& p : orderParams_)
        tableAdd(params, p.param,
                 !orderDate_.empty() && text::iequals(p.component, orderDate_) ? *date : Variant(choiceOrEdit(p.component)));
    Variant number;
    try {
        number = quellon::objectOf(moduleHost(), "isconn")
                     .call("makeCalcResultSet", {"AddOrder", params, table, Variant()});
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.order", std::string("Error: ") + e.what());
    }
    std::string written;
    if (number.isArray() && number.array().dims() == 2)
        written = number.array().at(number.array().lbound(1), number.array().lbound(2)).toText();
    else if (!number.isArray())
        written = number.toText();
    if (TrimSpaces(written).empty()) return say("shop.orderFailed");
    setLabel(orderNumber_, written);
    clearBasket();
    // The history shows the new order at its next loading.
    for (const std::string& k : registeredKeySets_)
        if (Variant ks = component(k); live(ks) && !ks.object()->call("isEmpty").toBool()) ks.object()->call("clear");
    say("shop.ordered");
}

// The key-set choices (filters of the catalogue) are every visitor's, filled once they
// are on a page; the others a registered user's, filled at his login.
void TPageControl::fillChoices(bool atLogin) {
    for (const Choice& c : choices_) {
        if (!c.keys && (!atLogin || !registered())) continue;
        Variant choice = component(c.component);
        if (!live(choice)) continue;
        Variant items = choice.object()->get("items");
        if (!live(items) || (!atLogin && tableCount(items) > 0)) continue;
        items.object()->call("clear");
        std::string first;
        if (c.keys) {
            // The empty first choice filters nothing.
            tableAdd(items, "", "*");
            try {
                Variant keys = quellon::objectOf(moduleHost(), "isconn").call("makeKeySet", {c.command, newTable()});
                if (keys.isArray() && keys.array().dims() == 1)
                    for (int32_t i = keys.array().lbound(1); i <= keys.array().ubound(1); ++i)
                        if (std::string code = variantToText(keys.array().at(i)); !TrimSpaces(code).empty())
                            tableAdd(items, code, code);
            } catch (const std::exception& e) {
                writeLog(3, "PageControl.choices", std::string("Error: ") + e.what());
            }
            choice.object()->put("selected", std::string());
            continue;
        }
        try {
            Variant rows = quellon::objectOf(moduleHost(), "isconn")
                               .call("makeCalcResultSet",
                                     {c.command, newTable(), Variant(quellon::createObject("QApLib.FTable")), Variant()});
            if (rows.isArray() && rows.array().dims() == 2) {
                const SafeArray& a = rows.array();
                const int32_t c0 = a.lbound(2);
                for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
                    const std::string code = variantToText(a.at(r, c0));
                    if (TrimSpaces(code).empty()) continue;
                    std::string label = code;
                    if (c0 + 1 <= a.ubound(2)) {
                        const std::string name = variantToText(a.at(r, c0 + 1));
                        if (!name.empty() && name != code) label += " - " + name;
                    }
                    tableAdd(items, code, label);
                    if (first.empty()) first = code;
                }
            }
        } catch (const std::exception& e) {
            writeLog(3, "PageControl.choices", std::string("Error: ") + e.what());
        }
        choice.object()->put("selected", first);
    }
}

void TPageControl::passSearch(const std::string& keyset, const Variant& params) {
    for (const auto& [ks, browse] : linked_) {
        if (!text::iequals(ks, keyset)) continue;
        Variant b = component(browse);
        if (!live(b)) continue;
        for (const Search& s : searches_) {
            if (!text::iequals(s.keyset, keyset)) continue;
            const Variant value = tableValue(params, s.param);
            if (value.isEmpty()) b.object()->call("removeCommandParam", {s.param});
            else b.object()->call("addCommandParam", {s.param, value});
        }
        b.object()->call("update");
    }
}
