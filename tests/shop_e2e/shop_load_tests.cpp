// The e-shop under load over real HTTP: 64 shoppers at once, each a web user of
// a customer of its own (added to the run's private copy of the demo company),
// each placing 10 orders of its own basket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/e2e/crowd.h"
#include "tests/e2e/demo_servers.h"
#include "tests/shop_e2e/shop_browser.h"

namespace fs = std::filesystem;

namespace {

constexpr int shoppers = 64;
constexpr int ordersEach = 10;
constexpr int half = ordersEach / 2;

// Shopper u's basket for its order i: item 1000 in a quantity of its own, and
// 1001 or 1003 in the order's.
std::vector<std::pair<std::string, int>> basketOf(int u, int i) {
    return {{"1000", u + 1}, {i % 2 ? "1003" : "1001", i + 1}};
}

// Resident memory of the run's processes: the application server, the web host,
// the connector pool and its connectors (those two leave the process tree), all
// started with the run's ERP folder in their environment.
long runResidentKb(const fs::path& run) {
    const std::string mark = "QUELLON_ERP_DIR=" + (run / "erp").string();
    long total = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(e.path() / "environ");
        bool ours = false;
        for (std::string entry; !ours && std::getline(environ, entry, '\0');) ours = entry == mark;
        if (!ours) continue;
        std::ifstream status(e.path() / "status");
        for (std::string l; std::getline(status, l);)
            if (l.rfind("VmRSS:", 0) == 0) total += std::stol(l.substr(6));
    }
    return total;
}

// One shopper, on a thread of its own; its orders' numbers go to `numbers`.
class Shopper {
public:
    Shopper(int port, int u) : browser_(port), u_(u) {}

    void login(Failures& f) {
        if (browser_.open().status != 200) return f.add(who() + ": the shop did not open");
        HttpResponse in = browser_.login(loginOf(u_), "Secret");
        if (!has(in.body, "Shopper No" + twoDigits(u_))) f.add(who() + ": login refused " + in.body.substr(0, 400));
    }

    void order(int i, Failures& f) {
        const std::string step = who() + " order " + std::to_string(i);
        browser_.post("bToCatalog=Catalogue");
        for (const auto& [item, qty] : basketOf(u_, i)) {
            HttpResponse added = browser_.post("addItem=" + item + "&addQty=" + std::to_string(qty) + "&bAdd=Add");
            if (!has(added.body, "The item is in the basket.")) return f.add(step + ": not added " + added.body.substr(0, 400));
        }
        // The basket shows this shopper's rows and quantities, nobody else's.
        HttpResponse basket = browser_.post("bToBasket=Basket");
        std::vector<std::string> rows;
        for (const auto& [item, qty] : basketOf(u_, i)) {
            rows.push_back(item);
            std::vector<std::string> row = rowOf(basket.body, item);
            if (row.size() < 3 || std::stod(row[2]) != qty) return f.add(step + ": basket row " + item + " " + basket.body);
        }
        std::sort(rows.begin(), rows.end());
        if (rowsOf(basket.body) != rows) return f.add(step + ": basket " + basket.body);
        HttpResponse ordered = browser_.post("shipType=1&shipDate=&bOrder=Order");
        const std::string number = orderNumberOf(ordered.body);
        if (number.empty()) return f.add(step + ": no order number " + ordered.body);
        numbers.push_back(number);
    }

    // The history lists exactly this shopper's orders.
    void checkHistory(Failures& f) {
        HttpResponse orders = browser_.post("bToOrders=Orders");
        std::vector<std::string> listed = rowsOf(orders.body), own = numbers;
        std::sort(listed.begin(), listed.end());
        std::sort(own.begin(), own.end());
        if (listed != own) f.add(who() + ": history " + orders.body);
    }

    std::vector<std::string> numbers;

private:
    std::string who() const { return loginOf(u_); }
    ShopBrowser browser_;
    int u_;
};

}  // namespace

TEST(ShopLoad, SixtyFourShoppersPlaceTenOrdersEachAndLoseNothing) {
    DemoServers demo("shop-load", false, 0, [](const fs::path& run) {
        ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
        addShoppers(run, shoppers);
        // A basket line holds no more than is in stock: enough for the largest basket of all.
        addStock(run, {{"1000", shoppers}, {"1001", 10}, {"1003", 10}});
        // 64 shoppers share the pool's connectors: on a slow machine a call may wait long for one.
        setIniValue(run / "shop.ini", "NF20Gateway", "Timeout", "60000");
    });
    const auto started = std::chrono::steady_clock::now();
    Failures f;
    std::vector<std::unique_ptr<Shopper>> all;
    for (int u = 0; u < shoppers; ++u) all.push_back(std::make_unique<Shopper>(demo.port(), u));

    // Every session made and half the orders placed, then the other half: memory stays where the first half left it.
    everyoneAtOnce(all, f, [&](Shopper& s) {
        s.login(f);
        for (int i = 0; i < half; ++i) s.order(i, f);
    });
    const long before = runResidentKb(demo.runDir());
    everyoneAtOnce(all, f, [&](Shopper& s) {
        for (int i = half; i < ordersEach; ++i) s.order(i, f);
        s.checkHistory(f);
    });
    const long after = runResidentKb(demo.runDir());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);

    std::cout << "resident memory " << before << " kB after the first half, " << after << " kB after the second; "
              << seconds.count() << " s\n";
    ASSERT_TRUE(f.seen.empty()) << f.seen.size() << " failures, the first: " << f.seen.front();
    // Room for the ERP's caches as its tables grow; a leak of 80 kB an order (320 of them) exceeds it.
    EXPECT_LT(after - before, 24 * 1024) << "resident memory grew from " << before << " kB to " << after << " kB";
    // Generous for a loaded two-core machine; a run here takes well under a minute.
    EXPECT_LT(seconds.count(), 600);

    // 640 orders under 640 distinct numbers, exactly as many drawn from the series.
    std::map<std::string, int> ownerOf;
    for (int u = 0; u < shoppers; ++u)
        for (const std::string& n : all[static_cast<size_t>(u)]->numbers) ownerOf.emplace(n, u);
    EXPECT_EQ(ownerOf.size(), static_cast<size_t>(shoppers * ordersEach));
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    EXPECT_TRUE(has(dumpTable(db, 309, "1 8"), "SHOP-ORD\tWO1640\n"));

    // Each order in the ERP holds its shopper's customer and basket.
    std::map<std::string, std::string> customer;
    for (const auto& row : rowsOfDump(dumpTable(db, 36, "3 2"))) customer[row.at(0)] = row.at(1);
    std::map<std::string, std::vector<std::pair<std::string, int>>> lines;
    for (const auto& row : rowsOfDump(dumpTable(db, 37, "3 6 15")))
        if (ownerOf.count(row.at(0))) lines[row.at(0)].emplace_back(row.at(1), std::stoi(row.at(2)));
    for (int u = 0; u < shoppers; ++u) {
        const auto& numbers = all[static_cast<size_t>(u)]->numbers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_EQ(customer[numbers[i]], customerOf(u)) << numbers[i];
            auto want = basketOf(u, static_cast<int>(i)), got = lines[numbers[i]];
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << numbers[i];
        }
    }
}
