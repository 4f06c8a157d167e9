#pragma once
// The baskets of a shop's registered users, kept on the server beyond their
// sessions: a basket is back at the user's next login, after a timeout, a
// logout or in another browser. One store per application and file; a file
// keeps them across restarts of the server (written whole at every change, to
// a new file that then takes the old one's name, so that a crash leaves the
// old or the new, never half of one). Users are the same however their names
// are written.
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

    // An empty file keeps the baskets in this process only.
    explicit BasketStore(std::filesystem::path file = {});

    Basket basket(std::string_view user);
    // Keeps what the user's basket holds now; an empty basket is forgotten.
    // False when the file could not be written (the basket is kept in this process).
    bool keep(std::string_view user, Basket lines);

    // The store of one application's file, shared by every session of this process.
    static BasketStore& of(const std::filesystem::path& file);

private:
    void load();
    bool save();

    std::filesystem::path file_;
    std::mutex mutex_;
    std::unordered_map<std::string, Basket> baskets_;
};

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
