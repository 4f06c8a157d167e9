#pragma once
// TPageControl: what the demo's pages need beyond their components, set up by
// tag parameters so that a further page is a template, not code. It logs the
// web user in and out through the user component, hides the components whose
// objects the user may not use, loads the key sets of the page shown and feeds
// search edits into their parameters, gives a detail the user's locations and
// moves the focus. Without a login it keeps every data page empty and the
// focus on the login page, whatever was posted.
//
// Each application's rules sit in a file of their own: page_control.cpp holds
// the common road (the tag read at the start, the messages of a request, the
// clicks, the focus and the loading of a page's key sets); login_control.cpp
// the login, the logout, a session that ended and the permissions (the
// components hidden, the pages a user may see); list_control.cpp the back
// office's lists (search boxes, row links, guarded menu buttons); shop_control.cpp
// the shop (the anonymous visitor, the basket, the order, the choices, the rows'
// actions). The order forms are components of their own (order_form.h), and the
// tag's entries are read by tag_entries.h.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "components/basic/component.h"
#include "demo/control/enter_key.h"
#include "demo/control/tag_entries.h"

// Whether a variant holds a live object (a component found, a table made).
bool live(const quellon::Variant& v);
// Whether a variant holds a component that is shown.
bool visibleComponent(const quellon::Variant& c);
// An element of the request a message carries (an IHTTPRequest index); Empty when it carries none.
quellon::Variant requestElement(const quellon::Variant& mess, int32_t index);
std::string requestItem(const quellon::Variant& mess, int32_t index);
// What a search box's text asks of the ERP: nothing when it is no filter the ERP
// could read (a fault in its syntax, a control character, bytes that are no
// UTF-8, a text too long); with plainWordContains, a plain word becomes "every
// record that contains it, whatever its case" (@*word*), anything written in the
// filter language stays as typed.
std::optional<std::string> searchFilter(const std::string& typed, bool plainWordContains);
// What to hand a module that looks for what contains the text it is handed (it
// sends @*text*), so that the ERP reads the filter itself: nothing stays nothing,
// an empty filter stays empty (every record).
std::optional<std::string> insideContains(const std::optional<std::string>& filter);
// What a number box's text asks of the ERP: exactly that number, whatever filter
// syntax it holds; nothing when it can be no number (a control character, bytes
// that are no UTF-8, a text too long). An empty box asks for no number.
std::optional<std::string> numberFilter(const std::string& typed);
// Whether a box's text holds a control character, which no box of a page sends.
bool holdsControlCharacter(const std::string& t);

class TPageControl final : public TComponent {
public:
    TPageControl();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    // Writes nothing: what it shows goes through the page's labels, which escape it.
    std::string getResponse() override { return {}; }

    bool loggedIn();
    // A shop user with a login of his own (not the anonymous visitor): he may keep a basket and order.
    bool registered();

private:
    // A page: the component whose permission grants it (a menu button leading there), the key
    // sets loaded when it is shown, and every key set it shows, those searched for included.
    struct Page {
        std::string panel, guard;
        std::vector<std::string> load, keysets;
    };
    struct Search {
        std::string button, keyset, param, edit;
    };
    struct Goto {
        std::string button, panel;
    };

    // The pages, the searches, the menu's destinations and the item locations of the tag.
    void initPages(const quellon::Variant& params);
    void onClick(const std::string& sender);
    // Presses a button for the user (Enter, a row's link), only one he is shown and may use. The
    // page's own buttons act at once; a button of another receiver (an order form) is sent to it
    // as its click, and that receiver's name comes back. Empty when it acted here or not at all.
    std::string press(const std::string& button);
    bool pressable(const quellon::Variant& button);
    void beforeRender();
    std::string focusedPage();
    // Loads the key sets of a page that are still empty.
    void loadPage(const std::string& panel);
    void giveLocations();
    // False when the search was refused: a value its box could not have sent, a filter the ERP cannot read, or a load that failed.
    bool loadKeySet(const std::string& keyset);
    // Whether a box could have sent the value: no control characters, no more characters than it takes.
    bool fitsBox(const std::string& name, const std::string& value);
    void clearKeySets();

    quellon::Variant component(const std::string& name);
    // A message from this component to one receiver only, without data.
    void sendToSession(int32_t id, const std::string& receiver);
    quellon::Variant moduleHost();
    quellon::Variant hostCall(const std::string& command);
    void focus(const std::string& panel);
    // The text of a label or an edit.
    void setLabel(const std::string& name, const std::string& text);
    void showComponent(const std::string& name, bool show);
    std::string editText(const std::string& name);

    std::string userName_, loginCommand_, levelKey_;
    std::unordered_map<std::string, quellon::Variant> found_;
    std::vector<std::string> fields_, whoFields_;
    int32_t minLevel_ = 1;
    size_t nameLength_ = 20;
    std::string nameEdit_, passwordEdit_, loginButton_, logoutButton_, who_, refusal_, unavailable_;
    bool erpDown_ = false;
    bool served_ = false;         // a browser's request has come (the made-up first one is no browser's)
    bool endedNoticed_ = false;   // the login page says that the session had ended, until the next request
    std::string client_;          // the address the login of this post comes from, as the web host gave it
    bool loginTried_ = false;  // a user (the shop's anonymous one included) was logged in, or tried to be
    std::string loginPanel_, startPanel_, pages_;
    std::vector<Page> pageList_;
    std::string denied_;  // the label that says a page was denied
    std::vector<Search> searches_;
    std::vector<Goto> gotos_;
    std::string locationsDetail_, locationLabel_;
    int32_t locationSlots_ = 0;
    // Whether the application grants its components per user (GetComponents, GetPermissions).
    bool permissions_ = true;
    // Components hidden for the user logged in now; shown again at the next login or logout.
    std::vector<std::string> hidden_;
    EnterKey enter_;
    // The search boxes emptied in this request, their value one they could not have sent.
    std::vector<std::string> emptied_;

    // ---- login and permissions (login_control.cpp) ----
    void login();
    void logout();
    // Back on the login page: key names the refusal's text, none when another notice says why.
    void refuse(const std::string& key = "login.refused");
    // A session's first request from a browser that sent a post or the SID of a session that
    // has ended since (timed out, or its cookies gone): the login page says so.
    void noticeEndedSession(const quellon::Variant& mess);
    // A login or logout gives the session a new ID in its answer: an ID known before reaches nothing after.
    // user: who logged in; empty for a logout.
    void renewSession(bool loggedIn, const std::string& user = std::string());
    // Whether the session that the client had before this one was ended to make room for others.
    bool endedToMakeRoom();
    void becomeAnonymous();
    bool erpReachable();
    // Whether the user may see the page: its panel is shown to him and its permission granted.
    // Asked wherever a page is loaded, whatever the post named.
    bool permitted(const std::string& panel);
    const Page* pageOfKeySet(const std::string& keyset) const;
    // The focused page denied: its key sets emptied, the start page shown and the refusal said.
    void leaveDeniedPage(const std::string& shown);
    void denyPage();
    void refuseHiddenGotos(const quellon::Variant& fields);
    void clearPage(const Page& page);
    void permitComponents();
    void showHidden();

    // ---- the shop (shop_control.cpp) ----
    struct OrderParam {
        std::string param, component;
    };
    struct Choice {
        std::string component, command;
        bool keys = false;  // a key-set command, open to every visitor; an empty choice first
    };
    // An action of a catalogue or basket row: the posted field says which, its value is the row's item.
    struct RowAction {
        enum Kind { None, Add, Favourite, Show, Remove } kind = None;
        std::string item, quantity;
        bool byEnter = false;  // Enter in the row's quantity box
    };
    void initShop(const quellon::Variant& params);
    void loginAnonymous();
    bool shopClick(const std::string& sender);
    void placeOrder();
    void showBasket();
    void clearBasket();
    void fillChoices(bool registeredOnes);
    void takeRowAction(const quellon::Variant& fields);
    void takeBasketQuantities(const quellon::Variant& fields);
    // Applies the quantities typed into the basket's rows, all or (one being wrong) none.
    bool changeBasket();
    void removeFromBasket(const std::string& item);
    void showBasketCount(const quellon::Variant& table);
    void showCurrency();
    // The shipment date typed, read in the page language's date order; nullopt when it is no date.
    std::optional<quellon::Variant> typedDate(const std::string& edit);
    void runRowAction();
    bool inCatalogue(const std::string& item);
    // One item's row of the catalogue's data command (the item page's), with the given columns; Empty when it fails.
    quellon::Variant catalogueRow(const std::string& item, const quellon::Variant& columns);
    // The pieces in stock at the shop's locations; nullopt when they cannot be read.
    std::optional<int32_t> stockOf(const std::string& item);
    // The code of the currency the price calculator prices in for the user; empty when it cannot be told.
    std::string priceCurrency();
    // After a search the user asked for, a list that shows nothing says so.
    void tellNothingFound();
    // True when the item went into the basket.
    bool addToBasket(const std::string& item, const std::string& quantity);
    void toggleFavourite(const std::string& item);
    void checkFavourites();
    void showItem(const std::string& item);
    void showExtendedText(const std::string& item);
    void showTotals();
    void giveCommandParams();
    void passSearch(const std::string& keyset, const quellon::Variant& params);
    void say(const std::string& key);
    void newShopRequest();
    void explainShop();
    void prepareShopPage();
    quellon::Variant basketTable();
    std::string choiceOrEdit(const std::string& name);
    void clearChoiceOrEdit(const std::string& name);

    std::string anonymous_;
    int32_t orderLevel_ = 1;
    std::string basketBrowse_, basketKeySet_;
    std::string addButton_, addItemEdit_, addQuantityEdit_;
    std::string orderButton_, orderNumber_, message_;
    std::vector<OrderParam> orderParams_;
    std::vector<Choice> choices_;
    struct CommandParam {
        std::string component, param, value;
    };
    std::vector<CommandParam> commandParams_;
    // A key set's search values go to the browse of its records too (a document's lines need its number).
    std::vector<std::pair<std::string, std::string>> linked_;
    std::vector<std::string> registeredKeySets_;
    // Per catalogue row: the posted names of its add button, its quantity (a prefix
    // before the item), its favourite toggle and its link to the item page.
    std::string rowAdd_, rowQuantity_, rowFavourite_, rowShow_;
    RowAction pendingRow_;
    std::string itemPanel_, itemKeySet_, itemDetail_;
    std::string itemText_;  // the label of the item's extended text, its lines on lines of their own
    std::vector<std::string> totalLabels_;  // net, VAT, gross
    std::string favouritesButton_, favouritesKeySet_;
    std::string favouritesBrowse_;  // the browse of that key set, whose rows' toggles a change turns
    bool favouritesShown_ = false;
    // The basket rows' typed quantities (a prefix before the item), their remove button and the update button.
    std::string basketQuantity_, basketRemove_, basketUpdate_;
    std::vector<std::pair<std::string, std::string>> typedQuantities_;
    std::string basketCount_;
    // The user's currency (a field of his login's attributes) and the labels that show it.
    std::string currencyField_;
    std::vector<std::string> currencyLabels_;
    std::string currencyShown_;
    std::string currencyUser_;  // the login name whose currency is shown
    std::string orderDate_;
    std::string orderDateMessage_;  // the label beside the shipment date's box
    std::string searchedKeySet_;    // the key set a search of this request loaded
    std::vector<std::string> registeredOnly_;  // shown to a registered user only

    // ---- the back office's lists (list_control.cpp) ----
    // A row's button: the posted field holds its record's number, which goes into
    // the edit of the detail page before its button is clicked; the guard is the
    // menu button of that page, which the user must see.
    struct RowLink {
        std::string field, guard, panel, edit, button;
    };
    void initLists(const quellon::Variant& params);
    std::optional<std::string> searchValue(const Search& s);
    // A box of a page of one record: its text is a number, never a filter.
    bool isNumberBox(const std::string& edit) const;
    void tell(const std::string& key);
    void tellFound(const std::string& keyset);
    void takeRowLink(const quellon::Variant& mess, const quellon::Variant& fields);
    void runRowLink();
    void hideGuarded();

    std::string notice_;
    std::vector<std::string> plainWords_;  // search edits where a plain word asks for what contains it
    std::vector<std::string> literals_;    // search edits or key sets whose module takes the text as one value
    std::vector<std::string> containing_;  // search edits whose module looks for what contains the text
    std::vector<std::string> numbers_;     // number boxes of the pages of one record
    std::vector<RowLink> rowLinks_;
    // Menu buttons shown only while another component (the list the page belongs to) is shown.
    std::vector<std::pair<std::string, std::string>> guarded_;
    std::pair<size_t, std::string> pendingLink_;  // 1-based index of the row link posted, and its number
    quellon::Variant request_;                    // the request of that post, until it is settled
};
