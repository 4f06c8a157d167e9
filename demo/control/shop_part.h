#pragma once
// ShopPart: the shop. What a visitor may do (a registered user, one with an
// access level of his own, keeps a basket and orders; the anonymous visitor
// browses), the choices filled from the module host, the catalogue rows'
// actions, the item page, the favourites and the currency of the prices. Its
// basket and order are a ShopBasket, which checks every action on them against
// the user's access level whatever the page offered; what it reads of the
// catalogue is a ShopCatalogue; both are its own.
//
// The shop's front page: a session's first page may show a welcome in place of
// the catalogue's list. Pricing a page of items reads the ERP a dozen times per
// row, so a visitor's first request (and every request without a cookie, a
// crawler's or a flood's) loads no list; his first post or his next request does.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo/control/page_face.h"
#include "demo/control/page_key_sets.h"
#include "demo/control/shop_basket.h"
#include "demo/control/shop_catalogue.h"
#include "demo/control/tag_entries.h"
#include "platform/automation/error.h"

class ShopPart final : public PagePart {
public:
    ShopPart(PageFace& page, PageKeySets& keySets)
        : page_(page), keySets_(keySets), catalogue_(page), basket_(page, catalogue_) {}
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
    bool checksDrawing() override { return basket_.checksDrawing(); }
    void drawn() override { basket_.drawn(); }
    void answerLabels(std::vector<std::string>& labels) const override { basket_.answerLabels(labels); }
    std::string pageShare() override { return basket_.pageShare(); }
    std::string namedAnswer() override { return basket_.namedAnswer(); }
    void postedShare(const std::string& share) override { basket_.postedShare(share); }
    void claimedPost(const std::string& user, const std::string& share, const quellon::Variant& fields) override {
        basket_.claimedPost(user, share, fields);
    }

private:
    // ---- the tag's entries ----
    // A choice filled from the rows of a calculation (a registered user's) or from a key-set command (every
    // visitor's), and the label beside it that says when its read failed (none: the page's notice says so).
    struct Choice {
        std::string component, rows, keys, note;
        static void bind(EntryFields& f, Choice& c);
    };
    struct CommandParam {
        std::string component, param, value;
        static void bind(EntryFields& f, CommandParam& p);
    };
    // Per catalogue row: the posted names of its add button, its quantity (a prefix
    // before the item), its favourite button (posted with the way it offered after a
    // full stop, "favRow.add" or "favRow.remove") and its link to the item page.
    struct RowActions {
        std::string add, quantity, favourite, show;
        static void bind(EntryFields& f, RowActions& r);
    };
    // The item page; text is the label of the item's extended text, its lines on lines of their own.
    struct Item {
        std::string panel, keyset, detail, text;
        static void bind(EntryFields& f, Item& i);
    };
    // The favourites' button, the key set it shows them in, and the browse whose rows' toggles a change turns.
    // The button that lists the favourites in a key set, that key set's browse, and the button
    // that shows the whole catalogue in it again.
    struct Favourites {
        std::string button, keyset, browse, all;
        static void bind(EntryFields& f, Favourites& v);
    };
    // The user's currency (a field of his login's attributes) and the labels that show it.
    struct Currency {
        std::string field;
        std::vector<std::string> labels;
        static void bind(EntryFields& f, Currency& c);
    };
    // The panel a session's first page shows, and the panel of lists it shows in its place after.
    struct Welcome {
        std::string panel, list;
        static void bind(EntryFields& f, Welcome& w);
    };
    struct Config {
        std::vector<Choice> choices;
        std::vector<std::string> registeredKeySets;  // key sets only a registered user loads
        std::vector<CommandParam> commandParams;
        RowActions rowActions;
        Item item;
        std::vector<std::string> registeredOnly;  // shown to a registered user only
        Favourites favourites;
        Currency currency;
        std::optional<Welcome> welcome;
    };
    // An action of a catalogue or basket row: the posted field says which, its value is the row's item.
    struct RowAction {
        enum Kind { None, Add, Favourite, Unfavourite, Show, Remove } kind = None;
        std::string item, quantity;
        bool byEnter = false;  // Enter in the row's quantity box
    };

    bool registered() { return basket_.registered(); }
    void giveCommandParams();
    void fillChoices(bool atLogin);
    // Fills a registered user's choice from its calculation's rows; one whose read failed offers
    // nothing, says why, and is counted among the unread.
    void fillFromRows(const Choice& c, quellon::Object& choice);
    void showCurrency();
    void takeRowAction(const quellon::Variant& fields);
    void runRowAction();
    // Adds the item to the favourites or removes it, as the button said; says so when it was so already.
    void setFavourite(const std::string& item, bool add);
    void checkFavourites();
    void showItem(const std::string& item);
    void showExtendedText(const std::string& item);

    PageFace& page_;
    PageKeySets& keySets_;
    Config c_;
    ShopCatalogue catalogue_;
    ShopBasket basket_;
    RowAction pendingRow_;
    bool favouritesShown_ = false;  // the favourites list shows the user's favourites, not a search
    bool favouritesAsked_ = false;  // the favourites button was clicked in this request
    std::string currencyUser_;  // the login name whose currency is shown
    // The registered user's choices whose read failed: asked again at each page until they are read,
    // and the order, which needs them, is not offered meanwhile.
    std::vector<std::string> unreadChoices_;
    quellon::HRESULT choicesFailure_ = 0;  // why the last of them could not be read
    bool begun_ = false;       // a request of the session began
    bool welcoming_ = false;   // the session's first page, no post taken: its lists wait
};
