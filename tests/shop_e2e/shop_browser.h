#pragma once
// One shopper's browser in the e-shop demo: a session of its own, its cookies,
// and what its pages show. A post carries the token of the page the browser shows,
// as a browser sends its hidden fields.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

struct ShopBrowser {
    explicit ShopBrowser(int port) : client(port) {}

    HttpResponse open();
    HttpResponse post(const std::string& body);
    // The last post once more, as a reload or the Back button sends it.
    HttpResponse repost();
    HttpResponse login(const std::string& name, const std::string& password);

    HttpClient client;
    std::string jar, page, sent;
};

// The cells of the data row whose first cell is key (empty when there is none).
std::vector<std::string> rowOf(const std::string& page, const std::string& key);
// A basket's rows as its page shows them: item and quantity, in the items' order.
using OrderRows = std::vector<std::pair<std::string, int>>;
OrderRows basketRows(const std::string& page);
// The order number the page announces after an order (empty when none).
std::string orderNumberOf(const std::string& page);
// The bar's count of the pieces in the basket; "none" when the page shows none.
std::string piecesIn(const std::string& page);
// Every log of a run (files ending in .log and those in a Logs folder), one after the other.
std::string logsOf(const std::filesystem::path& run);
// The field of an order's header that holds the key of the basket it was made of (the ERP's write key),
// as the store tool's dump names it.
constexpr const char* OrderKeyField = "2000000001";
// A table of the run's ERP database as the store tool dumps it.
std::string dumpTable(const std::string& db, int table, const std::string& fields);
// The rows of such a dump, each cut into its first three cells (comments and the field line left out).
std::vector<std::vector<std::string>> rowsOfDump(const std::string& dump);
// The lines of each order of the run's ERP, by its number.
std::map<std::string, OrderRows> linesOfOrders(const std::filesystem::path& run);
// The orders of the run's ERP that were not among those before.
std::map<std::string, OrderRows> ordersSince(const std::filesystem::path& run, const std::map<std::string, OrderRows>& before);
// What a shell command printed, and its status as pclose answers it (0: it ended with 0).
std::pair<int, std::string> commandOutput(const std::string& cmd);

// A web user of level 1 (password Secret) with a customer of his own, a copy
// of the demo's C10000 under another number and name.
struct ShopUser {
    std::string login, customer, customerName, firstName, lastName;
};
// Adds them to the run's ERP server (tag names the files it loads).
void addShopUsers(const std::filesystem::path& run, const std::string& tag, const std::vector<ShopUser>& users);

// Load-test shoppers: shopper u logs in as loginOf(u) (password Secret), a web
// user of level 1 named "Shopper No<uu>" of customer customerOf(u), a copy of
// the demo's C10000; addShoppers adds the first `count` to the run's ERP server.
std::string twoDigits(int n);
std::string loginOf(int u);
std::string customerOf(int u);
void addShoppers(const std::filesystem::path& run, int count);
// Puts `pieces` more of each item into stock at BLUE, in the run's ERP database.
void addStock(const std::filesystem::path& run, const std::vector<std::pair<std::string, int>>& pieces);
