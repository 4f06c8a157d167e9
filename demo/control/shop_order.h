#pragma once
// ShopOrder: the order of a shop's basket. It reads the order's choices and its
// shipment date as the page posted them, orders the basket under the key that
// the basket store keeps with it, and says what the ERP holds of an order whose
// answer did not come: at once while the request has time, at the user's next
// login (the server may have ended meanwhile), and to a post of a page of a
// session that ended that carried the key. The basket itself is ShopBasket's,
// which hands it here when its Order is pressed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "demo/control/basket_store.h"
#include "demo/control/order_outcome.h"
#include "demo/control/page_face.h"
#include "demo/control/tag_entries.h"

class ShopOrder {
public:
    // ---- the tag's entries ----
    struct Order {
        std::string button, number;
        static void bind(EntryFields& f, Order& o);
    };
    struct OrderParam {
        std::string param, component;
        static void bind(EntryFields& f, OrderParam& p);
    };
    struct Config {
        Order order;
        std::vector<OrderParam> orderParams;
        std::vector<std::string> history;  // key sets that show the user's orders
        std::string orderDate, orderDateMessage;  // the shipment date's box and the label beside it
    };

    explicit ShopOrder(PageFace& page) : page_(page) {}
    void init(Config config) { c_ = std::move(config); }
    const std::string& button() const { return c_.order.button; }

    void beginRequest();
    void takePost(const quellon::Variant& fields);
    // A post of a page of a session that ended: whom the page claims to have been drawn for, and the
    // basket's share of it that it claims (unchecked: the key that signed it went with that session).
    void claimedPost(const std::string& user, const std::string& share, const quellon::Variant& fields);
    // store: the user's basket store; person: the registered user logged in now, empty for none.
    void beforeRender(BasketStore& store, const std::string& person);
    void answerLabels(std::vector<std::string>& labels) const {
        labels.push_back(c_.order.number);
        labels.push_back(c_.orderDateMessage);
    }
    // The order this request placed, named: "Your order WO1007 was placed with this page."; empty for none.
    std::string namedAnswer();

    // Orders the basket (its table's rows) under the key its page showed, and says what became of it;
    // true when the ERP holds the order. An order of the user's under another key whose outcome is not
    // known, of items of this basket, is asked after first: one placed took its lines out of the basket,
    // so this page's is ordered no more, and one that may still be placed holds this one back.
    bool place(const quellon::Variant& table, BasketStore& store, const std::string& user, const std::string& key);
    // An Order of a page whose basket was ordered since (from another browser of the user): says what the
    // ERP holds for the page's key, its number or that it may have been placed; false when the key is no
    // order's of the user, or the ERP holds none and no write of it can land any more (nothing is said).
    bool tellOrdered(BasketStore& store, const std::string& user, const std::string& key);
    // A change of the basket (an add, a remove, new quantities) meets an order: one of the user's whose
    // outcome was not known (on its way in this server, whose answer is waited for, or in doubt), or the
    // one of the basket the page showed (key), placed since that page was drawn. Placed, the order is
    // named and the change is not to be made, as it is not while an order may have been placed (which
    // is said); false when it meets none, and nothing is said.
    bool metOrder(BasketStore& store, const std::string& user, const std::string& pageKey);
    // At the user's login: what became of the order sent of his kept basket, when its answer never came.
    // Done: the ERP holds it, its number is said and the store empties the basket; Unknown: the page
    // says that it may have been placed, and the basket comes back as it was kept; NotDone also when
    // no order of it was sent (nothing is asked then).
    Learnt sentBefore(BasketStore& store, const std::string& user);

    // A page's share that carries the basket's key: the digest of its lines, and the key; and that key.
    static std::string shareWithKey(const std::string& digest, const std::string& key);
    static std::string keyOfShare(const std::string& share);

private:
    // The shipment date typed, read in the page language's date order; nullopt when it is no date.
    std::optional<quellon::Variant> typedDate(const std::string& edit);
    // The order's parameters as the page chose them, with the date typed.
    quellon::Variant chosen(const quellon::Variant& date);
    // Until when a wait of this request for another's write may last: while half of its time is left.
    static BasketStore::Time halfTimeLeft();
    // What became of the user's orders under other keys than this one whose outcome is not known, those
    // that picks picks; placed: the number of the last one found placed. False when one of them may have
    // been placed and that cannot be learnt now.
    bool sentSettled(BasketStore& store, const std::string& user, const std::string& key,
                     const std::function<bool(const BasketStore::SentOrder&)>& picks, std::string& placed);
    // What became of the user's other orders of items of the basket whose outcome is not known; false
    // when one of them holds this order back (the page says why).
    bool othersSettled(BasketStore& store, const std::string& user, const std::string& key, const BasketStore::Basket& lines);
    // What the ERP holds for the user's key, asked again while it cannot answer (usersOwn: asked for that
    // user's customer, not the logged-in one's): Unknown also while a write of the key may still land.
    Learnt asked(BasketStore& store, const std::string& user, const std::string& key, KeyedOrder& order, bool usersOwn = false);
    // The order of the key that a post of a session that ended carried, as the ERP holds it.
    void tellClaimed(BasketStore& store, const std::string& person);
    // The session's module host; null (logged) when there is none.
    quellon::Object* host();
    void log(const std::string& text) { page_.log(3, "PageControl.order", text); }
    // The number shown beside the message, and the history that shows it at its next loading.
    void showPlaced(const std::string& number, const std::string& said);
    void wrote(bool written, const std::string& user);
    // An order of the key placed by an earlier Order may hold another shipment date or address than
    // the page posted: what it holds is said, not what the page shows.
    std::string placedWith(quellon::Object& host, const std::string& key, KeyedOrder order, const quellon::Variant& params);
    // The text of a choice's item; the item itself when the choice offers none of it.
    std::string choiceText(const std::string& param, const std::string& item);

    PageFace& page_;
    Config c_;
    bool unofferedChoice_ = false;  // this request's post chose an order choice that its page did not offer
    bool placedHere_ = true;        // the number shown is of an order this page's Order asked for
    // The user and the key that a post of a page of a session that ended claims for its Order.
    std::string claimedUser_, claimedKey_;
};

// The lines of a basket's table (its rows Item and Quantity).
BasketStore::Basket linesOf(const quellon::Variant& table);
