#pragma once
// ListPart: the back office's lists as a user meets them. A search button loads
// the key sets its boxes feed (a plain word searches by what a record's number or
// name contains, a number box by that number), a search says why it shows
// nothing, each row opens its record's page, a menu button leads only where the
// user's permissions let him see something, and the item page shows the stock
// at the shop's locations.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo/control/page_face.h"
#include "platform/automation/error.h"
#include "demo/control/page_key_sets.h"
#include "demo/control/tag_entries.h"

class ListPart final : public PagePart {
public:
    ListPart(PageFace& page, PageKeySets& keySets) : page_(page), keySets_(keySets) {}
    void init(TagReader& tag);

    void beginRequest(const quellon::Variant& mess) override;
    void takePost(const quellon::Variant& mess, const quellon::Variant& fields) override;
    void settle() override;
    bool click(const std::string& sender) override;
    void userChanged(bool loggedIn) override;
    bool fill(const std::string& keyset, quellon::Object& ks, const quellon::Variant& params) override;
    void beforeRender() override;
    void release() override { request_ = quellon::Variant(); }

private:
    // A search box and the parameter of the key set it feeds when its button is clicked.
    struct Search {
        std::string button, keyset, param, edit;
        static void bind(EntryFields& f, Search& s);
    };
    // A row's button: the posted field holds its record's number, which goes into
    // the edit of the detail page before its button is clicked; the guard is the
    // menu button of that page, which the user must see.
    struct RowLink {
        std::string field, guard, panel, edit, button;
        static void bind(EntryFields& f, RowLink& r);
    };
    // A menu button shown only while another component (the list the page belongs to) is shown.
    struct Guarded {
        std::string button, guard;
        static void bind(EntryFields& f, Guarded& g);
    };
    // A key set's search values go to the browse of its records too (a document's lines need its number).
    struct Linked {
        std::string keyset, browse;
        static void bind(EntryFields& f, Linked& l);
    };
    // A box of dates in the filter language, read in the page's language, and the label beside it
    // that says when a value is no date.
    struct DateBox {
        std::string edit, label;
        static void bind(EntryFields& f, DateBox& d);
    };
    // The item page's detail and the labels that show the shop's locations, one slot each.
    struct Locations {
        std::string detail, label, slots;
        int32_t count = 0;
        static void bind(EntryFields& f, Locations& l);
    };
    struct Config {
        std::string notice;  // the label that says why a search shows nothing
        std::vector<Search> searches;
        std::vector<std::string> plainWords;  // search edits where a plain word asks for what contains it
        std::vector<std::string> literals;    // search edits or key sets whose module takes the text as one value
        std::vector<std::string> containing;  // search edits whose module looks for what contains the text
        std::vector<std::string> numbers;     // number boxes of the pages of one record
        std::vector<DateBox> dates;
        std::vector<RowLink> rowLinks;
        std::vector<Guarded> guarded;
        std::vector<Linked> linked;
        Locations locations;
    };
    std::optional<std::string> searchValue(const Search& s);
    const DateBox* dateBox(const std::string& edit) const;
    // Whether a box could have sent the value: no control characters, no more characters than it takes.
    bool fitsBox(const std::string& name, const std::string& value);
    // A box of a page of one record: its text is a number, never a filter.
    bool isNumberBox(const std::string& edit) const { return namedIn(c_.numbers, edit); }
    void tell(const std::string& key);
    void tellFound(const std::string& keyset);
    void passSearch(const std::string& keyset, const quellon::Variant& params);
    void hideGuarded();
    // The user's locations to the item page's detail; false, with locationsUnread_ set, when they could not be read.
    bool giveLocations();
    void clearLocations();

    PageFace& page_;
    PageKeySets& keySets_;
    Config c_;
    // The search boxes emptied in this request, their value one they could not have sent.
    std::vector<std::string> emptied_;
    std::string searchedKeySet_;  // the key set a search of this request loaded
    quellon::HRESULT locationsUnread_ = 0;  // why the user's locations could not be read at his login; 0: they were
    bool notDate_ = false;        // a date box of this request said its value is no date
    // Guarded menu buttons hidden for the user logged in now; shown again at his logout.
    std::vector<std::string> hidden_;
    std::pair<size_t, std::string> pendingLink_;  // 1-based index of the row link posted, and its number
    quellon::Variant request_;                    // the request of that post, until it is settled
};
