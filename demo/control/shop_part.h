#pragma once
// ShopPart: the shop. What a visitor may do (a registered user, one with an
// access level of his own, keeps a basket and orders; the anonymous visitor
// browses), the basket kept in the basket browse's calculation table, the order,
// the choices filled from the module host, the catalogue rows' actions, the item
// page, the favourites and the currency of the prices. Every action on a basket
// or an order is checked here against the user's access level, whatever the page
// offered. Its basket and order live in shop_basket.cpp, what it reads of the
// catalogue in shop_catalogue.cpp.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo/control/basket_store.h"
#include "demo/control/page_face.h"
#include "demo/control/tag_entries.h"

class ShopPart final : public PagePart {
public:
    explicit ShopPart(PageFace& page) : page_(page) {}
    void init(TagReader& tag);

    void beginRequest(const quellon::Variant& mess) override;
    void takePost(const quellon::Variant& mess, const quellon::Variant& fields) override;
    void settle() override;
    bool click(const std::string& sender) override;
    void userChanged(bool loggedIn) override;
    void searching(const std::string& keyset) override;
    bool mayLoad(const std::string& keyset) override;
    bool fill(const std::string& keyset, quellon::Object& ks, const quellon::Variant& params) override;
    void beforeRender() override;

private:
    // The most pieces of an item a basket line holds.
    static constexpr int32_t maxQuantity = 9999;

    // ---- the tag's entries ----
    struct Basket {
        std::string browse, keyset;
        static void bind(EntryFields& f, Basket& b);
    };
    struct AddItem {
        std::string button, item, quantity;
        static void bind(EntryFields& f, AddItem& a);
    };
    struct Order {
        std::string button, number;
        static void bind(EntryFields& f, Order& o);
    };
    struct OrderParam {
        std::string param, component;
        static void bind(EntryFields& f, OrderParam& p);
    };
    // A choice filled from the rows of a calculation (a registered user's) or from a key-set command (every visitor's).
    struct Choice {
        std::string component, rows, keys;
        static void bind(EntryFields& f, Choice& c);
    };
    struct CommandParam {
        std::string component, param, value;
        static void bind(EntryFields& f, CommandParam& p);
    };
    // Per catalogue row: the posted names of its add button, its quantity (a prefix
    // before the item), its favourite toggle and its link to the item page.
    struct RowActions {
        std::string add, quantity, favourite, show;
        static void bind(EntryFields& f, RowActions& r);
    };
    // The item page; text is the label of the item's extended text, its lines on lines of their own.
    struct Item {
        std::string panel, keyset, detail, text;
        static void bind(EntryFields& f, Item& i);
    };
    struct Totals {
        std::string net, vat, gross;
        static void bind(EntryFields& f, Totals& t);
    };
    // The favourites' button, the key set it shows them in, and the browse whose rows' toggles a change turns.
    // The button that lists the favourites in a key set, that key set's browse, and the button
    // that shows the whole catalogue in it again.
    struct Favourites {
        std::string button, keyset, browse, all;
        static void bind(EntryFields& f, Favourites& v);
    };
    // The basket rows' typed quantities (a prefix before the item), their remove button and the update button.
    struct BasketLines {
        std::string quantity, remove, update;
        static void bind(EntryFields& f, BasketLines& b);
    };
    // The user's currency (a field of his login's attributes) and the labels that show it.
    struct Currency {
        std::string field;
        std::vector<std::string> labels;
        static void bind(EntryFields& f, Currency& c);
    };
    struct Config {
        int32_t orderLevel = 1;
        Basket basket;
        AddItem addItem;
        Order order;
        std::vector<OrderParam> orderParams;
        std::vector<Choice> choices;
        std::vector<std::string> registeredKeySets;  // key sets only a registered user loads
        std::vector<CommandParam> commandParams;
        RowActions rowActions;
        Item item;
        std::optional<Totals> totals;
        std::vector<std::string> registeredOnly;  // shown to a registered user only
        Favourites favourites;
        BasketLines basketLines;
        std::string basketCount;
        Currency currency;
        std::string orderDate, orderDateMessage;  // the shipment date's box and the label beside it
    };
    // An action of a catalogue or basket row: the posted field says which, its value is the row's item.
    struct RowAction {
        enum Kind { None, Add, Favourite, Show, Remove } kind = None;
        std::string item, quantity;
        bool byEnter = false;  // Enter in the row's quantity box
    };

    bool registered() {
        const int32_t level = page_.accessLevel();  // -1 without a login
        return level >= 0 && level >= c_.orderLevel;
    }
    void giveCommandParams();
    void fillChoices(bool atLogin);
    void showCurrency();
    // The code of the currency the price calculator prices in for the user; empty when it cannot be told.
    std::string priceCurrency();
    // ---- the catalogue (shop_catalogue.cpp) ----
    bool inCatalogue(const std::string& item);
    // One item's row of the catalogue's data command (the item page's), with the given columns; Empty when it fails.
    quellon::Variant catalogueRow(const std::string& item, const quellon::Variant& columns);
    // The pieces in stock at the shop's locations; nullopt when they cannot be read.
    std::optional<int32_t> stockOf(const std::string& item);
    void takeRowAction(const quellon::Variant& fields);
    void runRowAction();
    void toggleFavourite(const std::string& item);
    void checkFavourites();
    void showItem(const std::string& item);
    void showExtendedText(const std::string& item);

    // ---- the basket and the order (shop_basket.cpp) ----
    quellon::Variant basketTable();
    // The registered user's basket as the server keeps it beyond his session: kept at every
    // change, and back at his login as far as the catalogue and its stock allow, with a word
    // on what could not be kept.
    BasketStore& basketStore();
    void keepBasket(const quellon::Variant& table);
    void restoreBasket();
    // True when the item went into the basket.
    bool addToBasket(const std::string& item, const std::string& quantity);
    // Applies the quantities typed into the basket's rows, all or (one being wrong) none.
    bool changeBasket();
    void removeFromBasket(const std::string& item);
    void showBasket();
    void showBasketCount(const quellon::Variant& table);
    void clearBasket();
    void showTotals();
    void placeOrder();
    // The shipment date typed, read in the page language's date order; nullopt when it is no date.
    std::optional<quellon::Variant> typedDate(const std::string& edit);

    PageFace& page_;
    Config c_;
    RowAction pendingRow_;
    std::vector<std::pair<std::string, std::string>> typedQuantities_;  // the basket rows' boxes as posted
    bool favouritesShown_ = false;  // the favourites list shows the user's favourites, not a search
    bool favouritesAsked_ = false;  // the favourites button was clicked in this request
    std::string currencyShown_;
    std::string currencyUser_;  // the login name whose currency is shown
};

// The posted fields named by a prefix and an item ("bqty.1003"), each with the text typed (an empty box is left out).
std::vector<std::pair<std::string, std::string>> typedUnder(const quellon::Variant& fields, const std::string& prefix);
