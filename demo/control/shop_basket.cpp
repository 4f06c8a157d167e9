#include "demo/control/shop_basket.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "components/basic/comp_helpers.h"
#include "demo/control/session_objects.h"
#include "demo/control/page_judge.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"

using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace {

// The basket browse's columns of a row's item and quantity, as the basket's data command answers them.
constexpr const char* ItemColumn = "norm.1";
constexpr const char* QuantityColumn = "calc.Quantity";

// A basket quantity: a whole number from 1 to the most a line holds, digits only.
std::optional<int32_t> quantityOf(const std::string& typed, int32_t most) {
    const std::string t = TrimSpaces(typed);
    int32_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n < 1 || n > most) return std::nullopt;
    return n;
}

// The row of the basket's table that holds the item.
std::optional<int32_t> basketRow(quellon::Object& table, const std::string& item) {
    const int32_t n = table.call("count").toI4();
    for (int32_t i = 0; i < n; ++i)
        if (table.call("getFieldByIndex", {i, "Item"}).toText() == item) return i;
    return std::nullopt;
}

// The basket's table holding these lines, and no others.
void fillTable(quellon::Object& table, const BasketStore::Basket& lines) {
    table.call("clear");
    for (const BasketStore::Line& l : lines) table.call("add", {quellon::makeArray({Variant(l.item), Variant(l.quantity)})});
}

// The localizer writes numbers as markup for the lists' cells, a space that does not break as its
// entity; a label escapes what it shows, so it is handed the character itself.
std::string plainText(std::string markup) {
    static const std::string entity = "&nbsp;", character = "\xC2\xA0";
    for (size_t at = markup.find(entity); at != std::string::npos; at = markup.find(entity, at + character.size()))
        markup.replace(at, entity.size(), character);
    return markup;
}

}  // namespace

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

void ShopBasket::Basket::bind(EntryFields& f, Basket& b) {
    f.required("browse", b.browse);
    f.required("keyset", b.keyset);
    f.optional("note", b.note);
}
void ShopBasket::AddItem::bind(EntryFields& f, AddItem& a) {
    f.required("button", a.button);
    f.required("item", a.item);
    f.required("quantity", a.quantity);
}
void ShopBasket::Totals::bind(EntryFields& f, Totals& t) {
    f.required("net", t.net);
    f.required("vat", t.vat);
    f.required("gross", t.gross);
}
void ShopBasket::BasketLines::bind(EntryFields& f, BasketLines& b) {
    f.required("quantity", b.quantity);
    f.required("remove", b.remove);
    f.required("update", b.update);
}

// ---- the steps of a request ----

void ShopBasket::beginRequest() {
    shown_ = Shown::Unknown;
    if (!c_.basket.note.empty()) page_.setLabel(c_.basket.note, std::string());
    // A page that offered them posts them: its post reaches the check of what it showed.
    if (std::exchange(withheld_, false)) offerActions(true);
    postedBasket_.clear();
    buttonPosted_ = false;
    order_.beginRequest();
    // The login's basket as it stands: another browser of the user may have changed it since.
    sync();
}

// The basket rows' boxes as posted: the item after the prefix, the text typed (an empty box changes nothing).
void ShopBasket::takePost(const Variant& fields) {
    typedQuantities_ = typedUnder(fields, c_.basketLines.quantity);
    // Its buttons are a registered user's: a post of one from anyone else (the button is not enabled
    // for him, so it clicks nothing) asked for what needs a login all the same.
    buttonPosted_ = false;
    for (const std::string* button : std::initializer_list<const std::string*>{&c_.addItem.button, &order_.button(), &c_.basketLines.update})
        if (!button->empty() && live(fields) && !tableValue(fields, *button).isEmpty()) buttonPosted_ = true;
    order_.takePost(fields);
}

bool ShopBasket::click(const std::string& sender) {
    auto is = [&](const std::string& button) { return !button.empty() && text::iequals(sender, button); };
    if (is(c_.addItem.button)) {
        // The number goes once: the next Enter in the page's other boxes is not another add.
        if (add(TrimSpaces(page_.editText(c_.addItem.item)), page_.editText(c_.addItem.quantity)))
            page_.setLabel(c_.addItem.item, {});
        return true;
    }
    // Another window may have changed the basket since this page was drawn: its quantities and
    // its order were meant for the lines it showed.
    if ((is(c_.basketLines.update) || is(order_.button())) && !asShown(is(order_.button()))) {
        typedQuantities_.clear();
        return true;
    }
    if (is(c_.basketLines.update)) {
        if (change() && !typedQuantities_.empty()) page_.say("shop.basketChanged");
        typedQuantities_.clear();
        return true;
    }
    if (is(order_.button())) {
        // Quantities typed and not yet applied are what the user means to order.
        if (change()) placeOrder();
        typedQuantities_.clear();
        return true;
    }
    return false;
}

void ShopBasket::beforeRender() {
    order_.beforeRender(store(), storedUser());
    wordTotals();
}

void ShopBasket::drawn() {
    if (!checksDrawing()) return;
    if (!page_.onFocusedPage(c_.basket.browse)) {
        shown_ = Shown::Not;
        return;
    }
    if (showsBasket(page_.component(c_.basket.browse), basketTable())) {
        shown_ = Shown::Basket;
        return;
    }
    // The browse's read failed: it shows no rows, and its totals would stand for rows not shown.
    shown_ = Shown::Not;
    offerActions(false);
    if (c_.totals)
        for (const std::string* label : {&c_.totals->net, &c_.totals->vat, &c_.totals->gross}) page_.setLabel(*label, {});
    // Said beside the list: what the answer says already (the number of an order it placed) stays.
    if (!c_.basket.note.empty()) page_.setLabel(c_.basket.note, "shop.basketUnread");
    else if (!page_.saying()) page_.notice("shop.basketUnread");
}

bool ShopBasket::showsBasket(const Variant& browse, const Variant& table) {
    if (!live(browse) || !live(table)) return false;
    quellon::Object& t = *table.object();
    const int32_t n = t.call("count").toI4();
    if (n == 0) return true;
    // A row past the key set's page is not shown.
    const Variant ks = page_.component(c_.basket.keyset);
    const Variant keys = live(ks) ? ks.object()->call("getCurPage") : Variant();
    if (!keys.isArray() || keys.array().size() != static_cast<size_t>(n)) return false;
    quellon::Object& b = *browse.object();
    for (int32_t i = 0; i < n; ++i) {
        if (variantToText(b.call("getBindValue", {ItemColumn, i + 1})) != t.call("getFieldByIndex", {i, "Item"}).toText())
            return false;
        const Variant shown = b.call("getBindValue", {QuantityColumn, i + 1});
        if (!shown.isNumeric() || shown.toR8() != t.call("getFieldByIndex", {i, "Quantity"}).toR8()) return false;
    }
    return true;
}

void ShopBasket::withholdOrder() {
    withheld_ = true;
    if (Variant b = order_.button().empty() ? Variant() : page_.component(order_.button()); live(b)) b.object()->put("enabled", false);
}

void ShopBasket::offerActions(bool offer) {
    withheld_ = !offer;
    for (const std::string* button : std::initializer_list<const std::string*>{&order_.button(), &c_.basketLines.update})
        if (Variant b = button->empty() ? Variant() : page_.component(*button); live(b)) b.object()->put("enabled", offer);
}

// ---- the basket ----

std::string ShopBasket::pageShare() {
    if (!registered()) return {};
    if (shown_ != Shown::Not) return basketShare();
    // A page without the basket's rows (the catalogue) still counts its pieces in the bar: it carries
    // the key of that basket, so that an add from it meets an order placed of that basket since. One
    // whose rows could not be read stood for no basket.
    return withheld_ ? unshownShare() : ShopOrder::shareWithKey(unshownShare(), key_);
}

std::string ShopBasket::basketShare() {
    const Variant table = basketTable();
    std::vector<std::string> lines;
    for (int32_t i = 0, n = live(table) ? table.object()->call("count").toI4() : 0; i < n; ++i) {
        lines.push_back(table.object()->call("getFieldByIndex", {i, "Item"}).toText());
        lines.push_back(table.object()->call("getFieldByIndex", {i, "Quantity"}).toText());
    }
    return ShopOrder::shareWithKey(page_.digest("basket", joinedTexts(lines)), key_);
}

bool ShopBasket::asShown(bool ordering) {
    if (postedBasket_.empty() || postedBasket_ == basketShare()) return true;
    const std::string key = ShopOrder::keyOfShare(postedBasket_);
    if (postedBasket_ == ShopOrder::shareWithKey(unshownShare(), key)) return page_.say("shop.basketNotShown"), false;
    // The basket the page showed was ordered meanwhile, from another browser of the user or before the
    // server started again: its Order is answered with that order, its Update names it, and the page
    // shows the basket as it stands now.
    if (ordering ? order_.tellOrdered(store(), storedUser(), key) : metOrder()) {
        sync();
        return false;
    }
    page_.say("shop.basketMoved");
    return false;
}

bool ShopBasket::metOrder() {
    if (!order_.metOrder(store(), storedUser(), ShopOrder::keyOfShare(postedBasket_))) return false;
    sync();
    return true;
}

Variant ShopBasket::basketTable() {
    Variant browse = page_.component(c_.basket.browse);
    if (!live(browse)) return Variant();
    Variant table = browse.object()->get("calcTable");
    if (!live(table)) return Variant();
    if (table.object()->call("columnCount").toI4() != 2)
        table.object()->call("defineColumns", {quellon::makeArray({Variant("Item"), Variant("Quantity")})});
    return table;
}

bool ShopBasket::add(const std::string& item, const std::string& typedQuantity) {
    if (!registered()) return askLogin(), false;
    const std::optional<int32_t> quantity = quantityOf(typedQuantity, ShopCatalogue::MostPieces);
    if (!quantity) return page_.say("shop.badQuantity"), false;
    if (!catalogue_.offers(item)) return false;
    // A line holds at most 9999 pieces and no more than are in stock; what goes beyond is not added, and the user is told.
    const std::optional<int32_t> stock = catalogue_.stockOf(item);
    const bool stockLimits = stock && *stock < ShopCatalogue::MostPieces;
    const int32_t limit = stockLimits ? *stock : ShopCatalogue::MostPieces;
    return onKeptBasket([&] {
        Variant table = basketTable();
        if (!live(table)) return false;
        quellon::Object& t = *table.object();
        const std::optional<int32_t> row = basketRow(t, item);
        const int32_t held = row ? t.call("getFieldByIndex", {*row, "Quantity"}).toI4() : 0;
        if (held >= limit) {
            if (stockLimits && *stock == 0) return page_.say("shop.notInStock"), false;
            return page_.say(stockLimits ? "shop.allInStock" : "shop.basketFull"), false;
        }
        const int32_t wanted = held + *quantity, now = std::min(wanted, limit);
        if (row) t.call("setFieldByIndex", {*row, "Quantity", now});
        else t.call("add", {quellon::makeArray({Variant(item), Variant(now)})});
        if (!show()) return false;
        page_.say(now == wanted ? "shop.added" : stockLimits ? "shop.cappedToStock" : "shop.cappedToBasket");
        return true;
    });
}

bool ShopBasket::change() {
    if (typedQuantities_.empty()) return true;
    if (!registered()) return askLogin(), false;
    Variant table = basketTable();
    if (!live(table)) return false;
    quellon::Object& t = *table.object();
    // Every typed quantity is checked before any is applied: one wrong box changes nothing.
    std::vector<std::pair<int32_t, int32_t>> changes;  // row, quantity (0 removes the row)
    for (const auto& [item, typed] : typedQuantities_) {
        const std::optional<int32_t> row = basketRow(t, item);
        const std::optional<int32_t> quantity = TrimSpaces(typed) == "0" ? std::optional<int32_t>(0) : quantityOf(typed, ShopCatalogue::MostPieces);
        if (!quantity) return page_.say("shop.badQuantity"), false;
        if (!row) continue;
        // A line that grows may not outgrow the stock.
        if (*quantity > t.call("getFieldByIndex", {*row, "Quantity"}).toI4())
            if (const std::optional<int32_t> stock = catalogue_.stockOf(item); stock && *quantity > *stock)
                return page_.say("shop.beyondStock"), false;
        changes.emplace_back(*row, *quantity);
    }
    // Removed from the last row up, so the rows before keep their places.
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [row, quantity] : changes) {
        if (quantity == 0) t.call("deleteByIndex", {row});
        else t.call("setFieldByIndex", {row, "Quantity", quantity});
    }
    // The quantities were typed for the basket the page showed: one that another browser changed
    // meanwhile, or whose order went meanwhile, is not changed by them.
    if (show()) return true;
    sync();
    if (!metOrder()) page_.say("shop.basketMoved");
    return false;
}

void ShopBasket::remove(const std::string& item) {
    if (!registered()) return askLogin();
    onKeptBasket([&] {
        Variant table = basketTable();
        if (!live(table)) return false;
        const std::optional<int32_t> row = basketRow(*table.object(), item);
        if (!row) return false;
        table.object()->call("deleteByIndex", {*row});
        if (!show()) return false;
        page_.say("shop.removed");
        return true;
    });
}

bool ShopBasket::onKeptBasket(const std::function<bool()>& change) {
    for (int tries = 0; tries < 3; ++tries) {
        // Not on a basket whose order is on its way, nor from a page whose basket was ordered since.
        if (metOrder()) return false;
        clash_ = false;
        const bool done = change();
        if (!clash_) return done;
        sync();
    }
    page_.say("shop.basketMoved");
    return false;
}

bool ShopBasket::show() {
    const Variant table = basketTable();
    if (!keep(table)) return false;
    draw(table);
    return true;
}

void ShopBasket::sync() {
    if (!registered()) return;
    Variant table = basketTable();
    if (!live(table)) return;
    const BasketStore::Kept kept = store().basket(page_.userId());
    if (kept.key == key_ && linesOf(table) == kept.lines) return;
    fillTable(*table.object(), kept.lines);
    key_ = kept.key;
    draw(table);
}

bool ShopBasket::draw(const Variant& table) {
    Variant ks = page_.component(c_.basket.keyset);
    if (!live(table) || !live(ks)) return false;
    const int32_t n = table.object()->call("count").toI4();
    if (n == 0) {
        if (!ks.object()->call("isEmpty").toBool()) ks.object()->call("clear");
    } else {
        std::vector<Variant> keys;
        keys.reserve(n);
        for (int32_t i = 0; i < n; ++i) keys.push_back(table.object()->call("getFieldByIndex", {i, "Item"}));
        ks.object()->call("fillKeySet", {quellon::makeArray(std::move(keys))});
    }
    if (Variant b = page_.component(c_.basket.browse); live(b)) b.object()->call("update");
    showCount(table);
    priceTotals();
    return true;
}

// The application's file is the session's for its whole life.
BasketStore& ShopBasket::store() {
    if (store_) return *store_;
    std::string file;
    try {
        file = variantToText(page_.session().call("getInitValue", {"BasketFile"}));
    } catch (const std::exception&) {
        file.clear();  // no file: the baskets stay in this process
    }
    return *(store_ = &BasketStore::of(file));
}

// What the basket shows is what is kept: every change of a registered user's basket passes here.
bool ShopBasket::keep(const Variant& table) {
    clash_ = false;
    if (!registered() || !live(table)) return true;
    const BasketStore::Keeping kept = store().keep(page_.userId(), linesOf(table), key_);
    if (!kept.kept) {
        clash_ = true;
        return false;
    }
    key_ = kept.key;
    if (!kept.written)
        page_.log(2, "PageControl.basket", "The basket of " + page_.userId() + " could not be written to its file");
    return true;
}

void ShopBasket::restore() {
    if (!registered()) return;
    // An order of the basket whose answer never came (the server ended meanwhile, say) is asked after
    // first: a basket whose order the ERP holds is not offered again, and one whose order may have been
    // placed comes back as it was kept, under its key, so that its Order places no second order.
    const Learnt sent = order_.sentBefore(store(), page_.userId());
    const BasketStore::Kept kept = store().basket(page_.userId());
    Variant table = basketTable();
    if (!live(table)) return;
    key_.clear();
    if (kept.lines.empty()) return sync();
    const RestoredBasket r =
        sent == Learnt::Unknown ? RestoredBasket{kept.lines, {}, {}}
                                : ::restoreBasket(
                                      // An item that cannot be looked up now stays: only the catalogue's own answer drops it.
                                      kept.lines, [&](const std::string& item) { return catalogue_.inCatalogue(item).value_or(true); },
                                      [&](const std::string& item) { return catalogue_.stockOf(item); });
    fillTable(*table.object(), r.lines);
    key_ = kept.key;
    // Another browser of the user changed the basket meanwhile: the one it kept stands, as it is.
    if (!show()) return sync();
    auto joined = [](const std::vector<std::string>& items) {
        std::string all;
        for (const std::string& i : items) all += (all.empty() ? "" : ", ") + i;
        return all;
    };
    std::string said;
    if (!r.gone.empty()) said = page_.text("shop.basketGone") + " " + joined(r.gone) + ".";
    if (!r.capped.empty()) said += (said.empty() ? "" : " ") + page_.text("shop.basketCapped") + " " + joined(r.capped) + ".";
    if (!said.empty()) page_.say(said);
}

void ShopBasket::showCount(const Variant& table) {
    if (c_.basketCount.empty()) return;
    int32_t pieces = 0;
    const int32_t n = live(table) ? table.object()->call("count").toI4() : 0;
    for (int32_t i = 0; i < n; ++i) pieces += table.object()->call("getFieldByIndex", {i, "Quantity"}).toI4();
    page_.setLabel(c_.basketCount, std::to_string(pieces));
}

// By the time an earlier login is left, the user component may hold the next user already: what
// is kept for either stays as it is, and only the page forgets the basket.
void ShopBasket::leave() {
    Variant table = basketTable();
    if (live(table)) table.object()->call("clear");
    key_.clear();
    draw(table);
}

void ShopBasket::priceTotals() {
    totals_.clear();
    totalsUnread_ = false;
    if (!c_.totals) return;
    Variant table = basketTable();
    if (!live(table) || table.object()->call("count").toI4() == 0) return;
    try {
        const Variant fields =
            quellon::makeArray({Variant("calc.Total"), Variant("calc.VATTotal"), Variant("calc.TotalIncVAT")});
        Variant rows = page_.moduleHost().call("makeCalcResultSet", {"BasketTotal", newTable(), table, fields});
        if (rows.isArray() && rows.array().dims() == 2) {
            const SafeArray& a = rows.array();
            for (int32_t c = 0; c < 3; ++c) totals_.push_back(a.at(a.lbound(1), a.lbound(2) + c));
        }
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.total", std::string("Error: ") + e.what());
        // None are shown rather than a total of nothing, and they are priced again for the next page.
        totalsUnread_ = true;
    }
}

// Worded as the list's cells word their amounts, by the localizer in the language the page is drawn in.
void ShopBasket::wordTotals() {
    if (!c_.totals) return;
    if (totalsUnread_) priceTotals();
    if (totalsUnread_ && !c_.basket.note.empty()) page_.setLabel(c_.basket.note, "shop.totalsUnread");
    std::vector<std::string> shown(3);
    if (!totals_.empty()) {
        try {
            quellon::Object& localizer = quellon::objectOf(page_.session().get("localizer"), "localizer");
            // Each amount carries its currency's code.
            const std::string code = currency_.empty() ? std::string() : " " + currency_;
            for (size_t i = 0; i < shown.size() && i < totals_.size(); ++i)
                shown[i] = plainText(localizer.call("format", {totals_[i]}).toText()) + code;
        } catch (const std::exception& e) {
            page_.log(3, "PageControl.total", std::string("Error: ") + e.what());
        }
    }
    page_.setLabel(c_.totals->net, shown[0]);
    page_.setLabel(c_.totals->vat, shown[1]);
    page_.setLabel(c_.totals->gross, shown[2]);
}

void ShopBasket::placeOrder() {
    // A forged post of the order button from a session without a registered login orders nothing.
    if (!registered()) return askLogin();
    // The basket its page showed, under the key it showed (the post was checked against both). Whatever
    // became of it, the page then shows the basket as it stands: an order placed took its lines out of
    // it, and what another browser added meanwhile stays.
    order_.place(basketTable(), store(), page_.userId(), key_);
    sync();
}
