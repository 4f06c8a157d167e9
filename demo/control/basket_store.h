#pragma once
// The baskets of a shop's registered users, kept on the server beyond their
// sessions: a basket is back at the user's next login, after a timeout, a
// logout or in another browser. One store per application and file; a file
// keeps them across restarts of the server (written whole at every change, to
// a new file that then takes the old one's name, so that a crash leaves the
// old or the new, never half of one). A user is the login's user, his name as
// the ERP holds it: names that differ in case are different users.
//
// A user has one basket, whatever browsers he uses (a phone and a laptop): each
// browser shows the one kept here, and a change is kept only on the basket it
// was made on (another browser may have kept another since), so nothing one of
// them added is lost.
//
// An order carries the key of the basket it was made of, which the ERP holds for
// one order only: pressed again, in this session or in a later one after the
// server ended, or in two browsers at once, Order is answered with the order the
// first write placed. The key changes only when the lines change or the ERP
// holds the order it made.
//
// An order sent under a key is marked here before it goes, with its lines and the
// time until which its write may still land (the time its caller waits for the
// answer: a connector commits only while its caller waits). Until then, and while
// any write of the key in this process has not been answered, "no order of the
// key" is not "not placed": the store keeps the mark, and the page says that the
// order may have been placed. While the basket's order is on its way, or may have
// been placed, the basket is not changed: the change would be made on lines that
// the order may take, and its page would show a basket that no longer stands. And
// an order goes only of the basket as it stands: one whose basket another browser
// changed since is not sent. An order found placed takes its lines out of the
// basket as it stands then, once, so nothing ordered is ordered again; what a
// server of before added to it meanwhile (its file keeps both) stays. The keys of
// a user's latest orders stay known a while, for a page that asks what became of
// its order.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os/clock.h"

class BasketStore {
public:
    struct Line {
        std::string item;
        int32_t quantity = 0;
        bool operator==(const Line&) const = default;
    };
    using Basket = std::vector<Line>;
    using Time = quellon::os::SteadyClock::time_point;
    // The user's basket as kept last, and the key of its order (empty for an empty basket).
    struct Kept {
        Basket lines;
        std::string key;
        bool sent = false;  // an order under the key was sent, and whether the ERP holds it is not known
    };
    // What keeping a basket answered.
    struct Keeping {
        std::string key;      // the key of the basket's order as it stands; empty for an empty basket
        bool written = true;  // false when the file could not be written (the basket is kept in this process)
        bool kept = true;     // false when the basket was no longer the one the change was made on, or its order was
                              // sent and is not known: nothing was kept
    };
    // What marking an order as sent answered.
    struct Sending {
        bool goes = true;     // false when the basket is no longer the key's: nothing was marked, the order goes not
        bool written = true;  // false when the file could not be written (the mark is kept in this process)
    };
    // An order sent under a key, whose outcome is not known yet: its lines (none when a file of before
    // did not keep them).
    struct SentOrder {
        std::string key;
        Basket lines;
    };
    // How many keys of a user's earlier orders stay known, and of his orders sent and not yet known.
    static constexpr size_t EarlierKeys = 8;
    static constexpr size_t SentKeys = 8;

    // An empty file keeps the baskets in this process only.
    explicit BasketStore(std::filesystem::path file = {});

    Kept basket(std::string_view user);
    // Keeps the lines as the user's basket, made of the basket whose key is `basedOn` (empty for an empty
    // one), and answers its key: the kept basket's when the lines are the same, else a new one. When the
    // basket is no longer that one (another browser kept another since), or an order of it was sent and
    // what became of it is not known, nothing is kept. An empty basket is forgotten.
    Keeping keep(std::string_view user, Basket lines, std::string_view basedOn);
    // An order of the lines under the key is sent now; its write may land until `until`. Nothing is marked
    // when the user's basket is no longer the key's (another browser changed it since its page was drawn).
    Sending sending(std::string_view user, std::string_view key, Time until, const Basket& lines);
    // The answer of a write sent under the key came: certain (written, or certainly not), or not (the
    // write may still land until its time).
    void answered(std::string_view user, std::string_view key, Time until, bool certain);
    // Whether an order was sent under the key and what became of it is not known.
    bool sent(std::string_view user, std::string_view key);
    // Whether an order was sent under the key before: one not known, or one of the latest orders.
    bool ordered(std::string_view user, std::string_view key);
    // Whether a write of the key may still land: one of this process's not yet answered, or one
    // answered without certainty (here, or in a process before this one) whose time has not passed.
    bool mayLand(std::string_view user, std::string_view key);
    // The user's orders sent under other keys than this one whose outcome is not known, once this
    // process's writes of them have been answered or `until` has come.
    std::vector<SentOrder> othersSent(std::string_view user, std::string_view key, Time until);
    // Waits until this process's writes of the key have been answered, or `until` has come.
    void awaitAnswers(std::string_view user, std::string_view key, Time until);
    // What became of the order sent under the key. Placed, the first time it is told: its lines leave
    // the basket as it stands (the whole basket when it is still that key's and the lines are not
    // known), and the key joins the user's earlier orders. Not placed: the key's mark goes (the basket
    // keeps its key), unless a write of it may still land. False when the file could not be written.
    bool settle(std::string_view user, std::string_view key, bool placed);
    // Whether the key is the user's: his kept basket's, one of an order sent, or one of his latest orders'.
    bool holds(std::string_view user, std::string_view key);

    // The store of one application's file, shared by every session of this process.
    static BasketStore& of(const std::filesystem::path& file);

private:
    // An order sent under a key.
    struct Sent {
        std::multiset<Time> waiting;  // this process's writes not yet answered: until when each may land
        Time unanswered{};            // until when a write answered without certainty may land
        Basket lines;                 // what was ordered
        Time until() const { return waiting.empty() ? unanswered : std::max(unanswered, *waiting.rbegin()); }
    };
    struct Record {
        Basket lines;
        std::string key;                     // of the kept basket
        std::map<std::string, Sent> sent;    // the orders sent and not yet known
        std::vector<std::string> earlier;    // the keys of the latest orders placed or sent, newest first
        bool empty() const { return lines.empty() && sent.empty() && earlier.empty(); }
    };
    Record* find(std::string_view user);
    // Makes the key of an order sent earlier one of the user's earlier orders'.
    static void remember(Record& r, const std::string& key);
    // Takes the lines of an order placed out of the basket.
    static void takeOut(Record& r, const Basket& ordered);
    static bool landing(const Sent& s);
    // Waits, until `until` at most, while a write of this process of a key the user's orders sent
    // that `of` picks has not been answered.
    void awaitWrites(std::unique_lock<std::mutex>& lock, std::string_view user,
                     const std::function<bool(const std::string&)>& of, Time until);
    void load();
    bool save();

    std::filesystem::path file_;
    const std::string boot_;  // of the machine, for the times kept in the file
    std::mutex mutex_;
    std::condition_variable answered_;  // a write of this process was answered, or an order settled
    std::unordered_map<std::string, Record> records_;
};

// A key nobody can guess: 20 capitals and digits, plain inside an ERP filter and short enough for
// the order's write key of 30.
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
