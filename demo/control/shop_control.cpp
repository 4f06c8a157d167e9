// The shop's part of the page controller: the anonymous visitor, the basket
// kept in the basket browse's calculation table, the order and the choices
// filled from the module host. Every action on a basket or an order is
// checked here against the user's access level, whatever the page offered.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "demo/control/page_control.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/convert.h"
#include "platform/automation/factory.h"
#include "platform/os/clock.h"
#include "platform/text/casefold.h"
#include "platform/text/locale.h"

using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace {

// The most pieces of an item a basket line holds.
constexpr int32_t kMaxQuantity = 9999;

// A basket quantity: a whole number from 1 to 9999, digits only.
std::optional<int32_t> quantityOf(const std::string& typed) {
    const std::string t = TrimSpaces(typed);
    int32_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n < 1 || n > kMaxQuantity) return std::nullopt;
    return n;
}

// An item number as the ERP keeps it: up to 20 printable characters.
bool plausibleItem(const std::string& item) {
    return !item.empty() && item.size() <= 20 &&
           !holdsControlCharacter(item);
}

// The posted fields named by a prefix and an item ("bqty.1003"), each with the text typed (an empty box is left out).
std::vector<std::pair<std::string, std::string>> typedUnder(const Variant& fields, const std::string& prefix) {
    std::vector<std::pair<std::string, std::string>> typed;
    if (prefix.empty() || !live(fields)) return typed;
    const int32_t n = tableCount(fields);
    for (int32_t i = 0; i < n; ++i) {
        const std::string name = tableKey(fields, i);
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string text = TrimSpaces(variantToText(fields.object()->call("getValueByIndex", {i})));
        if (!text.empty()) typed.emplace_back(name.substr(prefix.size()), std::move(text));
    }
    return typed;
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
    if (auto p = namedEntry("basket", textParam(params, "basket"), {"browse", "keyset"})) {
        basketBrowse_ = (*p)[0];
        basketKeySet_ = (*p)[1];
    }
    if (auto p = namedEntry("addItem", textParam(params, "addItem"), {"button", "item", "quantity"})) {
        addButton_ = (*p)[0];
        addItemEdit_ = (*p)[1];
        addQuantityEdit_ = (*p)[2];
    }
    if (auto p = namedEntry("order", textParam(params, "order"), {"button", "number"})) {
        orderButton_ = (*p)[0];
        orderNumber_ = (*p)[1];
    }
    message_ = textParam(params, "message");
    for (const auto& p : namedEntries("orderParams", textParam(params, "orderParams"), {"param", "component"}))
        orderParams_.push_back({p[0], p[1]});
    for (const auto& p : namedEntries("choices", textParam(params, "choices"), {"component"}, {"rows", "keys"})) {
        // A choice is filled from the rows of a calculation (a registered user's) or from a key-set command (every visitor's).
        if (p[1].empty() == p[2].empty())
            throw std::invalid_argument("The page controller's choices entry for " + p[0] +
                                        " names one of rows= and keys=, the command that fills it");
        choices_.push_back({p[0], p[1].empty() ? p[2] : p[1], !p[2].empty()});
    }
    registeredKeySets_ = listParam(textParam(params, "registeredKeysets"), ",");
    for (const auto& p : namedEntries("linked", textParam(params, "linked"), {"keyset", "browse"}))
        linked_.emplace_back(p[0], p[1]);
    for (const auto& p : namedEntries("commandParams", textParam(params, "commandParams"), {"component", "param", "value"}))
        commandParams_.push_back({p[0], p[1], p[2]});
    if (auto p = namedEntry("rowActions", textParam(params, "rowActions"), {"add", "quantity", "favourite", "show"})) {
        rowAdd_ = (*p)[0];
        rowQuantity_ = (*p)[1];
        rowFavourite_ = (*p)[2];
        rowShow_ = (*p)[3];
    }
    if (auto p = namedEntry("item", textParam(params, "item"), {"panel", "keyset", "detail"}, {"text"})) {
        itemPanel_ = (*p)[0];
        itemKeySet_ = (*p)[1];
        itemDetail_ = (*p)[2];
        itemText_ = (*p)[3];
    }
    if (auto p = namedEntry("basketTotal", textParam(params, "basketTotal"), {"net", "vat", "gross"})) totalLabels_ = *p;
    registeredOnly_ = listParam(textParam(params, "registeredOnly"), ",");
    if (auto p = namedEntry("favourites", textParam(params, "favourites"), {"button", "keyset"}, {"browse"})) {
        favouritesButton_ = (*p)[0];
        favouritesKeySet_ = (*p)[1];
        favouritesBrowse_ = (*p)[2];
    }
    if (auto p = namedEntry("basketLines", textParam(params, "basketLines"), {"quantity", "remove", "update"})) {
        basketQuantity_ = (*p)[0];
        basketRemove_ = (*p)[1];
        basketUpdate_ = (*p)[2];
    }
    basketCount_ = textParam(params, "basketCount");
    if (auto p = namedEntry("currency", textParam(params, "currency"), {"field", "labels"})) {
        currencyField_ = (*p)[0];
        currencyLabels_ = listParam((*p)[1], ",");
    }
    orderDate_ = textParam(params, "orderDate");
    orderDateMessage_ = textParam(params, "orderDateMessage");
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
    // The list a search (or the favourites) fills is loaded after this click: tellNothingFound looks at it.
    if (!message_.empty()) {
        for (const Search& s : searches_)
            if (text::iequals(sender, s.button)) {
                searchedKeySet_ = s.keyset;
                break;
            }
        if (!favouritesButton_.empty() && text::iequals(sender, favouritesButton_)) searchedKeySet_ = favouritesKeySet_;
    }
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
    searchedKeySet_.clear();
    if (message_.empty()) return;
    say(std::string());
    setLabel(orderNumber_, std::string());
    setLabel(orderDateMessage_, std::string());
}

void TPageControl::tellNothingFound() {
    const std::string keyset = std::exchange(searchedKeySet_, std::string());
    // A search refused with a message of its own says nothing more.
    if (keyset.empty() || message_.empty() || !editText(message_).empty()) return;
    Variant ks = component(keyset);
    if (live(ks) && ks.object()->call("isEmpty").toBool()) say("shop.nothingFound");
}

void TPageControl::explainShop() {
    // What a search found comes before any hint.
    tellNothingFound();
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
    const std::optional<int32_t> row = basketRow(t, item);
    const int32_t held = row ? t.call("getFieldByIndex", {*row, "Quantity"}).toI4() : 0;
    // A line holds at most 9999 pieces and no more than are in stock; what goes beyond is not added, and the user is told.
    const std::optional<int32_t> stock = stockOf(item);
    const bool stockLimits = stock && *stock < kMaxQuantity;
    const int32_t limit = stockLimits ? *stock : kMaxQuantity;
    if (held >= limit) {
        if (stockLimits && *stock == 0) return say("shop.notInStock"), false;
        return say(stockLimits ? "shop.allInStock" : "shop.basketFull"), false;
    }
    const int32_t wanted = held + *quantity, now = std::min(wanted, limit);
    if (row) t.call("setFieldByIndex", {*row, "Quantity", now});
    else t.call("add", {quellon::makeArray({Variant(item), Variant(now)})});
    showBasket();
    say(now == wanted ? "shop.added" : stockLimits ? "shop.cappedToStock" : "shop.cappedToBasket");
    return true;
}

// The item page's data command answers for one item, with the shop's locations.
Variant TPageControl::catalogueRow(const std::string& item, const Variant& columns) {
    Variant detail = component(itemDetail_);
    if (item.empty() || !live(detail)) return Variant();
    try {
        Variant p = newTable();
        tableAdd(p, "keyset", item);
        for (const CommandParam& c : commandParams_)
            if (text::iequals(c.component, itemDetail_)) tableAdd(p, c.param, c.value);
        Variant rows = quellon::objectOf(moduleHost(), "isconn")
                           .call("makeCalcResultSet", {detail.object()->get("commandName"), p,
                                                       Variant(quellon::createObject("QApLib.FTable")), columns});
        if (rows.isArray() && rows.array().dims() == 2 && rows.array().ubound(1) >= rows.array().lbound(1) &&
            rows.array().ubound(2) > rows.array().lbound(2))
            return rows;
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.catalogue", std::string("Error: ") + e.what());
    }
    return Variant();
}

// The stock is the catalogue's column of it, at the locations the catalogue shows.
std::optional<int32_t> TPageControl::stockOf(const std::string& item) {
    const Variant row = catalogueRow(item, quellon::makeArray({Variant("norm.1"), Variant("norm.68")}));
    if (!row.isArray()) return std::nullopt;
    const SafeArray& a = row.array();
    const Variant stock = a.at(a.lbound(1), a.lbound(2) + 1);
    if (!stock.isNumeric()) return std::nullopt;
    return static_cast<int32_t>(std::clamp(std::floor(stock.toR8()), 0.0, double(kMaxQuantity)));
}

// The price calculator prices in the currency of the customer's bill-to customer, which may not be the
// login's: an item of the catalogue, priced for the user, names it.
std::string TPageControl::priceCurrency() {
    try {
        Variant p = newTable();
        tableAdd(p, "GetFavorites", false);
        Variant keys = quellon::objectOf(moduleHost(), "isconn").call("makeKeySet", {"CatalogKeySet", p});
        if (!keys.isArray() || keys.array().dims() != 1 || keys.array().ubound(1) < keys.array().lbound(1)) return {};
        const Variant row = catalogueRow(variantToText(keys.array().at(keys.array().lbound(1))),
                                         quellon::makeArray({Variant("norm.1"), Variant("calc.CurrencyCode")}));
        if (row.isArray()) return TrimSpaces(variantToText(row.array().at(row.array().lbound(1), row.array().lbound(2) + 1)));
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.currency", std::string("Error: ") + e.what());
    }
    return {};
}

// The basket rows' boxes as posted: the item after the prefix, the text typed (an empty box changes nothing).
void TPageControl::takeBasketQuantities(const Variant& fields) { typedQuantities_ = typedUnder(fields, basketQuantity_); }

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
        if (!row) continue;
        // A line that grows may not outgrow the stock.
        if (*quantity > t.call("getFieldByIndex", {*row, "Quantity"}).toI4())
            if (const std::optional<int32_t> stock = stockOf(item); stock && *quantity > *stock)
                return say("shop.beyondStock"), false;
        changes.emplace_back(*row, *quantity);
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
        std::string quantity;
        if (kind == RowAction::Add) {
            // A row's box comes empty, standing for one piece; a post without the box is no page's.
            quantity = posted(rowQuantity_ + item);
            if (quantity.empty() && !tableValue(fields, rowQuantity_ + item).isEmpty()) quantity = "1";
        }
        pendingRow_ = {kind, item, quantity};
        return;
    }
    // Enter in a row's quantity box adds that row: the boxes come empty, so the one that holds text is the one typed in.
    if (rowQuantity_.empty() || enter_.field().empty() || tableValue(fields, enter_.field()).isEmpty()) return;
    auto typed = typedUnder(fields, rowQuantity_);
    if (!typed.empty()) pendingRow_ = {RowAction::Add, typed.front().first, typed.front().second, true};
}

void TPageControl::runRowAction() {
    const RowAction a = std::exchange(pendingRow_, RowAction{});
    if (a.byEnter) enter_.forget();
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
    // A list of favourites on show changes with it; any list shows the row's toggle turned.
    if (favouritesShown_) loadKeySet(favouritesKeySet_);
    else if (Variant b = component(favouritesBrowse_); live(b)) b.object()->call("update");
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
    const Variant row = catalogueRow(item, quellon::makeArray({Variant("norm.1"), Variant("calc.ExtendedText")}));
    if (row.isArray()) shown = variantToText(row.array().at(row.array().lbound(1), row.array().lbound(2) + 1));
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

// The currency of the prices shown, the logged-in user's (the anonymous visitor's included): the one the
// price calculator prices in, asked once per user; the login's own when no item can be priced.
void TPageControl::showCurrency() {
    if (currencyField_.empty()) return;
    Variant attributes;
    if (loggedIn())
        if (Variant user = component(userName_); live(user)) attributes = user.object()->get("attributes");
    // The first login field names the user.
    const std::string who = live(attributes) && !fields_.empty() ? variantToText(tableValue(attributes, fields_.front())) : std::string();
    if (who == currencyUser_) return;
    currencyUser_ = who;
    std::string code = who.empty() ? std::string() : priceCurrency();
    if (code.empty() && live(attributes)) code = TrimSpaces(variantToText(tableValue(attributes, currencyField_)));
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
    // The refusal stands beside the date's box.
    const std::string dateMessage = orderDateMessage_.empty() ? message_ : orderDateMessage_;
    const std::optional<Variant> date = typedDate(orderDate_);
    if (!date) return setLabel(dateMessage, "shop.badDate");
    // So is a past day, which the order module would move to today without a word.
    if (!date->isEmpty() && date->date().value < std::floor(quellon::os::nowAsDate()))
        return setLabel(dateMessage, "shop.pastDate");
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
