#include "demo/control/shop_order.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "components/basic/comp_helpers.h"
#include "demo/control/date_filter.h"
#include "demo/control/page_judge.h"
#include "demo/control/session_objects.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/convert.h"
#include "platform/os/clock.h"
#include "platform/rpc/call_chain.h"
#include "platform/text/casefold.h"
#include "platform/text/locale.h"

using quellon::Variant;
namespace text = quellon::text;

void ShopOrder::Order::bind(EntryFields& f, Order& o) {
    f.required("button", o.button);
    f.required("number", o.number);
}
void ShopOrder::OrderParam::bind(EntryFields& f, OrderParam& p) {
    f.required("param", p.param);
    f.required("component", p.component);
}

std::string ShopOrder::shareWithKey(const std::string& digest, const std::string& key) {
    return key.empty() ? digest : joinedTexts({digest, key});
}

std::string ShopOrder::keyOfShare(const std::string& share) {
    const std::vector<std::string> parts = splitTexts(share);
    return parts.size() == 2 ? parts[1] : std::string();
}

BasketStore::Basket linesOf(const Variant& table) {
    BasketStore::Basket lines;
    const int32_t n = live(table) ? table.object()->call("count").toI4() : 0;
    for (int32_t i = 0; i < n; ++i)
        lines.push_back({table.object()->call("getFieldByIndex", {i, "Item"}).toText(),
                         table.object()->call("getFieldByIndex", {i, "Quantity"}).toI4()});
    return lines;
}

// ---- the steps of a request ----

void ShopOrder::beginRequest() {
    unofferedChoice_ = false;
    placedHere_ = true;
    claimedUser_.clear();
    claimedKey_.clear();
    page_.setLabel(c_.order.number, std::string());
    page_.setLabel(c_.orderDateMessage, std::string());
}

// A choice that the page did not offer keeps what it held; an order would go out with that,
// which the user did not choose.
void ShopOrder::takePost(const Variant& fields) {
    unofferedChoice_ = false;
    for (const OrderParam& p : c_.orderParams)
        if (const Variant posted = live(fields) ? tableValue(fields, p.component) : Variant(); !posted.isEmpty())
            if (!page_.offers(p.component, variantToText(posted))) unofferedChoice_ = true;
}

// Only an Order carries what its page claims of the basket's key.
void ShopOrder::claimedPost(const std::string& user, const std::string& share, const Variant& fields) {
    if (user.empty() || c_.order.button.empty() || !live(fields) || tableValue(fields, c_.order.button).isEmpty()) return;
    std::string key = keyOfShare(share);
    if (key.empty()) return;
    claimedUser_ = user;
    claimedKey_ = std::move(key);
}

// The shipment date keeps its day when the page changes language.
void ShopOrder::beforeRender(BasketStore& store, const std::string& person) {
    if (!c_.orderDate.empty() && page_.languageChanged()) {
        const PageLocales l = page_.locales();
        page_.setLabel(c_.orderDate, demofilter::rewriteDateFilter(page_.editText(c_.orderDate), l.posted, l.shown));
    }
    tellClaimed(store, person);
}

std::string ShopOrder::namedAnswer() {
    const std::string number = page_.editText(c_.order.number);
    if (number.empty() || !placedHere_) return {};
    std::string t = page_.text("shop.orderedWith");
    if (const size_t at = t.find("%1"); at != std::string::npos) t.replace(at, 2, number);
    return t;
}

// ---- the order ----

// Read in the language of the page it was typed on.
std::optional<Variant> ShopOrder::typedDate(const std::string& edit) {
    const std::string typed = TrimSpaces(page_.editText(edit));
    if (typed.empty()) return Variant();
    const std::optional<quellon::text::DateParts> parts = quellon::text::parseDateTime(typed, page_.locales().posted);
    if (!parts) return std::nullopt;
    const std::optional<quellon::Date> date = quellon::dateFromParts(*parts);
    if (!date) return std::nullopt;
    return Variant(*date);
}

Variant ShopOrder::chosen(const Variant& date) {
    Variant params = newTable();
    for (const OrderParam& p : c_.orderParams)
        tableAdd(params, p.param,
                 !c_.orderDate.empty() && text::iequals(p.component, c_.orderDate) ? date : Variant(page_.choiceOrEdit(p.component)));
    return params;
}

quellon::Object* ShopOrder::host() {
    try {
        return &page_.moduleHost();
    } catch (const std::exception& e) {
        log(std::string("Error: ") + e.what());
        return nullptr;
    }
}

void ShopOrder::wrote(bool written, const std::string& user) {
    if (!written) page_.log(2, "PageControl.basket", "The basket of " + user + " could not be written to its file");
}

void ShopOrder::showPlaced(const std::string& number, const std::string& said) {
    page_.setLabel(c_.order.number, number);
    // The history shows the new order at its next loading.
    for (const std::string& k : c_.history)
        if (Variant ks = page_.component(k); live(ks) && !ks.object()->call("isEmpty").toBool()) ks.object()->call("clear");
    page_.say(said);
}

// How long after its caller's deadline a stopped connector's commit may still land: the pool's bound
// on its question, the second between two questions, and a margin for the end itself.
constexpr std::chrono::seconds StoppedConnectorEnded{12};

// The ship-to choice of the customer's own address, as the basket module offers it (an order holds no
// ship-to code then).
constexpr const char* OwnAddress = "(Default customer address)";

std::string ShopOrder::choiceText(const std::string& param, const std::string& item) {
    for (const OrderParam& p : c_.orderParams)
        if (text::iequals(p.param, param))
            if (const Variant c = page_.component(p.component); live(c))
                if (const Variant shown = tableValue(c.object()->get("items"), item); !shown.isEmpty())
                    return variantToText(shown);
    return item;
}

std::string ShopOrder::placedWith(quellon::Object& host, const std::string& key, KeyedOrder order, const Variant& params) {
    if (order.shipmentDate.isEmpty() &&
        orderOfKey(host, key, std::string(), order, [&](const std::string& e) { log(e); }) != Learnt::Done)
        return {};
    const Variant wanted = tableValue(params, "ShipmentDate");
    const double day = std::floor(wanted.isEmpty() ? quellon::os::nowAsDate() : wanted.toDate().value);
    std::string shipTo = variantToText(tableValue(params, "ShipToAddress"));
    if (shipTo == OwnAddress) shipTo.clear();
    quellon::Date held;
    try {
        held = order.shipmentDate.toDate();
    } catch (const std::exception&) {
        return {};
    }
    if (std::floor(held.value) == day && text::iequals(order.shipTo, shipTo)) return {};
    std::string t = page_.text("shop.orderedWithOtherChoices");
    const std::string shown[] = {text::formatDate(quellon::partsFromDate(held), page_.locales().shown.shortDate),
                                 choiceText("ShipToAddress", order.shipTo.empty() ? OwnAddress : order.shipTo)};
    for (int i = 0; i < 2; ++i)
        if (const size_t at = t.find("%" + std::to_string(i + 1)); at != std::string::npos) t.replace(at, 2, shown[i]);
    return t;
}

bool ShopOrder::place(const Variant& table, BasketStore& store, const std::string& user, const std::string& key) {
    page_.setLabel(c_.order.number, std::string());
    if (!live(table) || table.object()->call("count").toI4() == 0 || key.empty()) return page_.say("shop.basketEmpty"), false;
    if (unofferedChoice_) return page_.say("shop.choiceNotOffered"), false;
    // A choice its page drew empty (its read failed) chose nothing: nothing is ordered without it.
    for (const OrderParam& p : c_.orderParams)
        if (!page_.offers(p.component, page_.choiceOrEdit(p.component))) return page_.say("shop.notOrderedUnread"), false;
    // An impossible date is refused here: the order module would take it for today.
    // The refusal stands beside the date's box.
    auto refuseDate = [&](const std::string& refusal) {
        if (c_.orderDateMessage.empty()) page_.say(refusal);
        else page_.setLabel(c_.orderDateMessage, refusal);
        return false;
    };
    const std::optional<Variant> date = typedDate(c_.orderDate);
    if (!date) return refuseDate("shop.badDate");
    // So is a past day, which the order module would move to today without a word.
    if (!date->isEmpty() && date->date().value < std::floor(quellon::os::nowAsDate())) return refuseDate("shop.pastDate");
    Variant params = chosen(*date);
    quellon::Object* h = host();
    if (!h) return page_.say("shop.orderFailed"), false;
    const BasketStore::Basket lines = linesOf(table);
    if (!othersSettled(store, user, key, lines)) return false;
    // The key is the basket's as its page showed it: pressed again, in this session or a later one, in this
    // browser or another that shows the same basket, Order places no second order of it.
    const bool orderedBefore = store.ordered(user, key);
    // Its write lands, if at all, while this request waits for its answer, or a little after: a connector
    // commits only while its caller waits, but one stopped between that look and its commit is ended by
    // its pool only once it has left the pool's question unanswered (10 s, asked every second).
    const BasketStore::Time until = quellon::os::steadyNow() +
                                    quellon::rpc::replyTimeout().value_or(quellon::rpc::longestBound) +
                                    StoppedConnectorEnded;
    KeyedOrder order;
    bool moved = false;  // another browser changed the basket since this page's was checked: it does not go
    bool unanswered = false;  // nothing was written: the ERP gave the order's reads no answer in time
    Learnt learnt = orderBasket(
        *h, key, store.sent(user, key),
        {[&] {
             const BasketStore::Sending s = store.sending(user, key, until, lines);
             wrote(s.written, user);
             moved = !s.goes;
             return s.goes;
         },
         [&](bool certain) { store.answered(user, key, until, certain); }},
        params, table, order, [&](const std::string& e) { log(e); }, &unanswered);
    if (moved) return page_.say("shop.basketMoved"), false;
    // Another write of the key (another browser's, or one sent before the server started again) may still land.
    if (learnt == Learnt::NotDone && store.mayLand(user, key)) learnt = Learnt::Unknown;
    // An order that may have been placed is never told as one that was not; the basket stays as it is.
    if (learnt == Learnt::Unknown) return page_.say("shop.orderInDoubt"), false;
    wrote(store.settle(user, key, learnt == Learnt::Done), user);
    if (learnt == Learnt::NotDone) return page_.say(unanswered ? "shop.orderBusy" : "shop.orderFailed"), false;
    const std::string other = orderedBefore ? placedWith(*h, key, order, params) : std::string();
    showPlaced(order.number, other.empty() ? "shop.ordered" : other);
    return true;
}

Learnt ShopOrder::asked(BasketStore& store, const std::string& user, const std::string& key, KeyedOrder& order,
                        bool usersOwn) {
    quellon::Object* h = host();
    const Learnt learnt =
        h ? learn([&] { return orderOfKey(*h, key, usersOwn ? user : std::string(), order, [&](const std::string& e) { log(e); }); })
          : Learnt::Unknown;
    // No order of the key yet is not "not placed" while a write of it may still land.
    return learnt == Learnt::NotDone && store.mayLand(user, key) ? Learnt::Unknown : learnt;
}

BasketStore::Time ShopOrder::halfTimeLeft() {
    return quellon::os::steadyNow() + quellon::rpc::replyTimeout().value_or(quellon::rpc::longestBound) / 2;
}

bool ShopOrder::sentSettled(BasketStore& store, const std::string& user, const std::string& key,
                            const std::function<bool(const BasketStore::SentOrder&)>& picks, std::string& placed) {
    // The writes of this process are waited for while half of the request's time is left; the rest is this request's.
    for (const BasketStore::SentOrder& other : store.othersSent(user, key, halfTimeLeft())) {
        if (!picks(other)) continue;
        KeyedOrder order;
        const Learnt learnt = asked(store, user, other.key, order);
        if (learnt == Learnt::Unknown) return false;
        wrote(store.settle(user, other.key, learnt == Learnt::Done), user);
        if (learnt == Learnt::Done) placed = order.number;
    }
    return true;
}

bool ShopOrder::othersSettled(BasketStore& store, const std::string& user, const std::string& key,
                              const BasketStore::Basket& lines) {
    std::string placed;
    // Items of another order are this basket's as long as that order may not hold them: its lines
    // leave the basket once it is placed. One whose lines are not known may hold any.
    auto shares = [&](const BasketStore::SentOrder& other) {
        return other.lines.empty() || std::any_of(other.lines.begin(), other.lines.end(), [&](const auto& o) {
                   return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.item == o.item; });
               });
    };
    if (!sentSettled(store, user, key, shares, placed)) return page_.say("shop.otherOrderInDoubt"), false;
    if (placed.empty() || store.basket(user).key == key) return true;
    std::string t = page_.text("shop.orderedMeanwhile");
    if (const size_t at = t.find("%1"); at != std::string::npos) t.replace(at, 2, placed);
    page_.say(t);
    return false;
}

bool ShopOrder::metOrder(BasketStore& store, const std::string& user, const std::string& pageKey) {
    if (user.empty()) return false;
    // Every order of the user on its way or not known: one that is placed takes its lines out of the
    // basket as it stands, which a change made now would not see.
    std::string placed;
    if (!sentSettled(store, user, {}, [](const BasketStore::SentOrder&) { return true; }, placed))
        return page_.say("shop.orderInDoubt"), true;
    // The basket the page showed was ordered before this request: placed, it is the order the change meets.
    if (placed.empty() && !pageKey.empty() && store.ordered(user, pageKey)) {
        KeyedOrder order;
        const Learnt learnt = asked(store, user, pageKey, order);
        if (learnt == Learnt::Unknown) return page_.say("shop.orderInDoubt"), true;
        if (learnt == Learnt::Done) placed = order.number;
    }
    if (placed.empty()) return false;
    showPlaced(placed, "shop.changeMetOrder");
    // The order was placed by another page: this one's repeat does not claim it.
    placedHere_ = false;
    return true;
}

bool ShopOrder::tellOrdered(BasketStore& store, const std::string& user, const std::string& key) {
    if (user.empty() || key.empty() || !store.ordered(user, key)) return false;
    // That browser's Order may still be on its way in this server: its answer is waited for first.
    store.awaitAnswers(user, key, halfTimeLeft());
    KeyedOrder order;
    const Learnt learnt = asked(store, user, key, order);
    if (learnt == Learnt::Unknown) return page_.say("shop.orderInDoubt"), true;
    wrote(store.settle(user, key, learnt == Learnt::Done), user);
    if (learnt == Learnt::NotDone) return false;
    const std::optional<Variant> date = typedDate(c_.orderDate);
    quellon::Object* h = host();
    const std::string other = date && h ? placedWith(*h, key, order, chosen(*date)) : std::string();
    showPlaced(order.number, other.empty() ? "shop.orderedElsewhere" : other);
    return true;
}

Learnt ShopOrder::sentBefore(BasketStore& store, const std::string& user) {
    // Another browser's Order of the basket may be on its way in this server: its answer is waited
    // for (while half of the request's time is left), so that this login tells what it learnt, not
    // that the order may have been placed.
    if (const BasketStore::Kept sending = store.basket(user); sending.sent) store.awaitAnswers(user, sending.key, halfTimeLeft());
    const BasketStore::Kept kept = store.basket(user);
    if (!kept.sent) return Learnt::NotDone;
    KeyedOrder order;
    const Learnt learnt = asked(store, user, kept.key, order);
    if (learnt == Learnt::Unknown) {
        page_.say("shop.orderInDoubt");
        return learnt;
    }
    wrote(store.settle(user, kept.key, learnt == Learnt::Done), user);
    if (learnt == Learnt::Done) showPlaced(order.number, "shop.orderedBefore");
    return learnt;
}

// The first sending of the Order may have reached the session that ended, and its order be in the
// ERP: what the ERP holds for the key is said, never that nothing was done while a write of it may
// still land. The page's claims are nobody's word, so they reveal no more than that user's own page
// could: the key must be one the store keeps for the user the page names, he must be the one logged
// in now where anyone is, and the ERP is asked for his own customer's orders only. Else the page says
// what it says of any post of a session that ended.
void ShopOrder::tellClaimed(BasketStore& store, const std::string& person) {
    const std::string user = std::exchange(claimedUser_, {}), key = std::exchange(claimedKey_, {});
    if (key.empty() || (!person.empty() && person != user) || !store.holds(user, key)) return;
    KeyedOrder order;
    const Learnt learnt = asked(store, user, key, order, true);
    if (learnt == Learnt::Done) {
        // The ERP holds it: the basket it was made of is not offered again.
        wrote(store.settle(user, key, true), user);
        return showPlaced(order.number, "shop.orderedEnded");
    }
    page_.say(learnt == Learnt::NotDone ? "shop.notOrderedEnded" : "shop.orderUnknownEnded");
}
