#pragma once
// The baskets of a shop's registered users, kept on the server beyond their
// sessions: a basket is back at the user's next login, after a timeout, a
// logout or in another browser. One store per application and file; a file
// keeps them across restarts of the server (written whole at every change, to
// a new file that then takes the old one's name, so that a crash leaves the
// old or the new, never half of one). Users are the same however their names
// are written.
//
// A basket's order carries the basket's key, which the order module writes into
// the order and looks for before it writes: pressed again, in this session or
// in a later one after the server ended, Order is answered with the order the
// first press placed. So the key lives here, with the basket, and changes only
// when the user changes the basket or the ERP holds the order it made; an order
// sent and not yet known is marked here before it goes, so that the user's next
// login asks what became of it. The keys of a user's latest orders stay known a
// while, for a page of a session that ended that asks what became of its order.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class BasketStore {
public:
    struct Line {
        std::string item;
        int32_t quantity = 0;
        bool operator==(const Line&) const = default;
    };
    using Basket = std::vector<Line>;
    // A user's basket as kept, and the key of its order (empty for an empty basket).
    struct Kept {
        Basket lines;
        std::string key;
        bool sent = false;  // an order under the key was sent, and whether the ERP holds it is not known
    };
    // How many keys of a user's earlier orders stay known.
    static constexpr size_t EarlierKeys = 8;

    // An empty file keeps the baskets in this process only.
    explicit BasketStore(std::filesystem::path file = {});

    Kept basket(std::string_view user);
    // Keeps what the user's basket holds now; an empty basket is forgotten. Other lines than those
    // kept get a key of their own. False when the file could not be written (the basket is kept in
    // this process).
    bool keep(std::string_view user, Basket lines);
    // An order of the user's basket under its key is sent now: marked before it goes.
    bool sending(std::string_view user, std::string_view key);
    // What became of the order sent under the key: placed (the basket it was made of is emptied,
    // and the key joins the user's earlier orders), or not (the basket keeps it, unmarked).
    bool settle(std::string_view user, std::string_view key, bool placed);
    // Whether the key is the user's: his basket's, or one of his latest orders'.
    bool holds(std::string_view user, std::string_view key);

    // The store of one application's file, shared by every session of this process.
    static BasketStore& of(const std::filesystem::path& file);

private:
    struct Record {
        Kept basket;
        std::vector<std::string> earlier;  // the keys of the latest orders sent, newest first
    };
    // Makes the key of an order sent earlier one of the user's earlier orders'.
    static void remember(Record& r, const std::string& key);
    void load();
    bool save();

    std::filesystem::path file_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
};

// A key nobody can guess: 20 capitals and digits, plain inside an ERP filter and short enough for
// a text field of 30.
std::string newOrderKey();

// A kept basket as it can be bought now: the lines of items no longer sold are
// left out, a quantity beyond the stock is cut to it (a line without stock is
// left out), and each is named.
struct RestoredBasket {
    BasketStore::Basket lines;
    std::vector<std::string> gone;    // items no longer sold, or none in stock
    std::vector<std::string> capped;  // items of which less is in stock than was kept
};
RestoredBasket restoreBasket(const BasketStore::Basket& kept, const std::function<bool(const std::string&)>& sold,
                             const std::function<std::optional<int32_t>(const std::string&)>& stock);
