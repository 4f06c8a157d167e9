#pragma once
// ShopBasket: a shop's basket. It is shown from the basket browse's calculation
// table, with its count and totals; a registered user's (one whose access level
// reaches the order level) is his login's, kept on the server beyond the session:
// every request of each of his browsers shows it as it stands, and every change
// is made on it as it stands. Its order is its ShopOrder's. Every action on a
// basket or an order is checked here against that level, whatever the page offered.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo/control/basket_store.h"
#include "demo/control/page_face.h"
#include "demo/control/shop_catalogue.h"
#include "demo/control/shop_order.h"
#include "demo/control/tag_entries.h"

class ShopBasket {
public:
    // ---- the tag's entries ----
    // The basket's browse and key set, and the label beside them that says when its rows could not be read
    // (none: the page's notice says so, where the answer says nothing else).
    struct Basket {
        std::string browse, keyset, note;
        static void bind(EntryFields& f, Basket& b);
    };
    struct AddItem {
        std::string button, item, quantity;
        static void bind(EntryFields& f, AddItem& a);
    };
    struct Totals {
        std::string net, vat, gross;
        static void bind(EntryFields& f, Totals& t);
    };
    // The basket rows' typed quantities (a prefix before the item), their remove button and the update button.
    struct BasketLines {
        std::string quantity, remove, update;
        static void bind(EntryFields& f, BasketLines& b);
    };
    struct Config {
        int32_t orderLevel = 1;
        Basket basket;
        AddItem addItem;
        ShopOrder::Config ordering;
        std::optional<Totals> totals;
        BasketLines basketLines;
        std::string basketCount;
    };

    ShopBasket(PageFace& page, ShopCatalogue& catalogue) : page_(page), catalogue_(catalogue), order_(page) {}
    void init(Config config) {
        order_.init(std::move(config.ordering));
        c_ = std::move(config);
    }
    const BasketLines& lines() const { return c_.basketLines; }

    // Whether the user logged in keeps a basket and orders.
    bool registered() {
        const int32_t level = page_.accessLevel();  // -1 without a login
        return level >= 0 && level >= c_.orderLevel;
    }
    void beginRequest();
    void takePost(const quellon::Variant& fields);
    void claimedPost(const std::string& user, const std::string& share, const quellon::Variant& fields) {
        order_.claimedPost(user, share, fields);
    }
    // A click of the add, update or order button; true when it was one of them.
    bool click(const std::string& sender);
    void beforeRender();
    // Whether the page's basket is to be checked once its browse has read its rows: a registered
    // user's, where the pages have one.
    bool checksDrawing() { return !c_.basket.browse.empty() && registered(); }
    // The basket browse has read its rows, or failed to: a page that shows other rows than the
    // basket holds (an earlier basket's, or none where it holds some) offers no Order and no
    // Update, and says why; its share then says that it did not show the basket.
    void drawn();
    // The order's number and what was said of its date.
    void answerLabels(std::vector<std::string>& labels) const { order_.answerLabels(labels); }
    std::string namedAnswer() { return order_.namedAnswer(); }
    // What the page drawn now shows of the basket, digested (the basket's lines, or that it shows
    // them not); and what the page posted showed.
    std::string pageShare();
    void postedShare(std::string share) { postedBasket_ = std::move(share); }
    // Says that an action needs a login: that the visitor's login ended, when his post came from one.
    void askLogin() { page_.say(page_.postOfEndedLogin() ? "login.sessionEnded" : "shop.loginFirst"); }
    // Whether this request's post pressed a button of the basket (add, update, order).
    bool buttonPosted() const { return buttonPosted_; }
    // The currency the totals are shown in.
    void priceIn(std::string code) { currency_ = std::move(code); }

    // True when the item went into the basket.
    bool add(const std::string& item, const std::string& quantity);
    void remove(const std::string& item);
    // Empties the page's basket without touching what is kept of it.
    void leave();
    // The page lacks what an order needs (a choice that could not be read): it offers no Order.
    void withholdOrder();
    // The registered user's basket as the server keeps it beyond his session: kept at every
    // change, and back at his login as far as the catalogue and its stock allow, with a word
    // on what could not be kept.
    void restore();

private:
    quellon::Variant basketTable();
    BasketStore& store();
    // Keeps the table's lines as the user's basket; false when another browser of his kept another
    // basket since this one was read (nothing is kept then).
    bool keep(const quellon::Variant& table);
    // Shows the basket as the store keeps it now, when the page's is another.
    void sync();
    // Makes a change of the basket as it stands: made again on the one another browser kept
    // meanwhile, a few times at most, and never while an order of it is on its way or from a page
    // whose basket was ordered since. The change says what it did, and false when it did nothing.
    bool onKeptBasket(const std::function<bool()>& change);
    // Applies the quantities typed into the basket's rows, all or (one being wrong) none.
    bool change();
    // Keeps the table's lines and shows them; false when another browser kept another basket since.
    bool show();
    // Shows the table's lines, count and totals; false when the page has no basket to show.
    bool draw(const quellon::Variant& table);
    void showCount(const quellon::Variant& table);
    // The totals are priced when the basket changes and worded when a page is drawn, in that page's language.
    void priceTotals();
    void wordTotals();
    void placeOrder();
    // The user whose basket the store keeps: the registered one logged in now; empty for none.
    std::string storedUser() { return registered() ? page_.userId() : std::string(); }
    // Whether the basket is still what the page posted showed; says so when it is not, and answers an
    // Order (ordering) or an Update of a basket ordered meanwhile with that order.
    bool asShown(bool ordering);
    // Whether a change of the basket meets an order (ShopOrder::metOrder): the page then names it, or
    // says that it may have been placed, and shows the basket as it stands; nothing is changed.
    bool metOrder();
    // The share of a page that shows the basket's lines as they are now (with the key of its order),
    // and of one that does not.
    std::string basketShare();
    std::string unshownShare() { return page_.digest("basket", "-"); }
    // Whether the basket browse shows the basket's lines as they are now, and nothing else.
    bool showsBasket(const quellon::Variant& browse, const quellon::Variant& table);
    // Offers the order and update buttons, or not.
    void offerActions(bool offer);

    PageFace& page_;
    ShopCatalogue& catalogue_;
    ShopOrder order_;
    Config c_;
    BasketStore* store_ = nullptr;  // the application's, once asked
    std::vector<std::pair<std::string, std::string>> typedQuantities_;  // the basket rows' boxes as posted
    std::string currency_;
    std::string postedBasket_;  // the basket as the page posted showed it, digested; empty when it carried none
    // The key of the order of the basket this browser shows: the lines' key as the store answered it
    // when they were last read or kept (another browser of the user may have kept others since).
    std::string key_;
    bool buttonPosted_ = false;  // this request's post pressed a button of the basket
    // What the page drawn now shows of the basket, once its browse has read it.
    enum class Shown { Unknown, Basket, Not } shown_ = Shown::Unknown;
    bool withheld_ = false;  // the last page drawn offered no order and no update
    bool clash_ = false;     // the last change was made on a basket that another browser had changed since
    std::vector<quellon::Variant> totals_;  // without VAT, the VAT, with it; none for an empty basket
    bool totalsUnread_ = false;             // their pricing failed: none is shown, and the next page prices them
};

// The posted fields named by a prefix and an item ("bqty.1003"), each with the text typed (an empty box is left out).
std::vector<std::pair<std::string, std::string>> typedUnder(const quellon::Variant& fields, const std::string& prefix);
