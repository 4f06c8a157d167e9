// Orders and saves whose answers may not come, over real HTTP: the connector pools and a connector
// killed by their process ids while shoppers order and a clerk saves. What each was told is checked
// against what the ERP holds: no order told placed is missing, no order told not placed (nor a retry
// of one in doubt) is stored, none is stored twice, no save told saved is missing and none told not
// saved is stored, and every order told placed holds the rows its page showed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tests/e2e/crowd.h"
#include "tests/e2e/demo_servers.h"
#include "tests/orderform_e2e/order_form.h"
#include "tests/shop_e2e/shop_browser.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The run's size: QUELLON_KILLS_SHOPPERS, QUELLON_KILLS_ORDERS and QUELLON_KILLS_CLERKS (1 or 2).
const int shoppers = crowdSize("QUELLON_KILLS_SHOPPERS", 6);
const int ordersEach = crowdSize("QUELLON_KILLS_ORDERS", 3);
const int clerks = std::min(crowdSize("QUELLON_KILLS_CLERKS", 1), 2);
const char* const unreachable = "The shop cannot reach its ERP server now.";

// How many orders were answered; the kills wait for it.
struct Progress {
    std::mutex mu;
    std::condition_variable cv;
    int answered = 0;
    bool over = false;
    void step() {
        std::lock_guard lock(mu);
        ++answered;
        cv.notify_all();
    }
    // Waits until n orders were answered; false once the shoppers are done first.
    bool reach(int n) {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::seconds(120), [&] { return answered >= n || over; });
        return answered >= n;
    }
};

// What a shopper was told of one press of Order, and the rows its page showed.
struct Told {
    enum Kind { Placed, NotPlaced, InDoubt, Other } kind = Other;
    std::string number;
    OrderRows shown;
};

Told::Kind kindOf(const std::string& page, std::string& number) {
    number = orderNumberOf(page);
    if (!number.empty()) return Told::Placed;
    if (has(page, "The order could not be placed.") || has(page, "so the order was not placed.")) return Told::NotPlaced;
    if (has(page, "Your order may have been placed")) return Told::InDoubt;
    return Told::Other;
}

class Shopper {
public:
    Shopper(int port, int u) : browser_(port), u_(u) {}

    void run(Progress& p, Failures& f) {
        browser_.open();
        if (!until([&] { return has(browser_.login(loginOf(u_), "Secret").body, "Shopper No" + twoDigits(u_)); }))
            return f.add(who() + ": no login");
        for (int i = 0; i < ordersEach; ++i) {
            browser_.post("bToCatalog=Catalogue");
            for (const char* item : {"1000", i % 2 ? "1003" : "1001"})
                if (!until([&] { return has(browser_.post(std::string("addItem=") + item + "&addQty=1&bAdd=Add").body, "The item is in the basket."); }))
                    return f.add(who() + ": " + item + " not added: " + browser_.page.substr(0, 300));
            if (!until([&] { return !has(browser_.post("bToBasket=Basket").body, unreachable) && !basketRows(browser_.page).empty(); }))
                return f.add(who() + ": no basket");
            // An answer in doubt: Order is pressed again on its page, which still shows the basket.
            std::vector<Told> presses;
            for (int press = 0; press < 4; ++press) {
                Told t;
                t.shown = basketRows(browser_.page);
                t.kind = kindOf(browser_.post("shipType=1&shipDate=&bOrder=Order").body, t.number);
                presses.push_back(t);
                if (t.kind != Told::InDoubt) break;
            }
            // An answer that is no shop page (the web host's, while the server could not answer): the
            // browser comes back to the shop in its session.
            if (presses.back().kind == Told::Other && !has(browser_.page, "bToCatalog"))
                browser_.page = browser_.client.get("/quellon/qlscall.dll?AppKey=Shop", browser_.jar).body;
            runs.push_back(std::move(presses));
            p.step();
        }
    }
    std::string who() const { return loginOf(u_); }

    // Each order's presses of Order in turn: again while the answer was in doubt.
    std::vector<std::vector<Told>> runs;

private:
    // Tries again while the ERP cannot be reached, for a while.
    template <class Try>
    bool until(Try attempt) {
        for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
            if (attempt()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    ShopBrowser browser_;
    int u_;
};

// A clerk of the back office: saves the Your Reference of an order again and again while the shop
// is under way, and checks each answer against what the ERP holds right after it.
struct Clerk {
    struct Counts {
        int saved = 0, notSaved = 0, other = 0;
    };
    Counts run(const DemoServers& demo, const std::string& order, std::atomic<bool>& shopping, Failures& f) {
        orderform::Session admin(demo.port());
        if (!has(admin.login("admin", "Secret"), "Ada Admin")) {
            f.add("clerk: no login");
            return {};
        }
        Counts c;
        for (int k = 1; shopping && k <= 400; ++k) {
            if (orderform::edit(admin.page, "soForm.h11") == "<none>") admin.openSalesOrder(order);
            const std::string ref = "R" + std::to_string(k);
            const std::string said = orderform::message(admin.post("soForm.h11=" + ref + "&bSalesOrdersSave=Save"));
            const std::string stored = storedReference(demo, order);
            if (said == "Saved.") {
                ++c.saved;
                if (stored != ref) f.add("clerk of " + order + ": told saved, the ERP holds " + stored + " for " + ref);
            } else if (has(said, "nothing of it was written") || has(said, "Nothing was saved")) {
                ++c.notSaved;
                if (stored == ref) f.add("clerk of " + order + ": told not saved, the ERP holds " + ref + " (" + said + ")");
            } else {
                ++c.other;
            }
        }
        return c;
    }
    static std::string storedReference(const DemoServers& demo, const std::string& order) {
        for (const auto& row : rowsOfDump(orderform::dump(demo, 36, "3 11")))
            if (row.at(0) == order) return row.size() > 1 ? row.at(1) : std::string();
        return "<no " + order + ">";
    }
};

}  // namespace

TEST(UncertainOutcomes, KilledPoolsAndConnectorsTellNobodyAnUntruth) {
    DemoServers demo("shop-kills", false, 0, [](const fs::path& run) {
        ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
        addShoppers(run, shoppers);
        addStock(run, {{"1000", 1000}, {"1001", 1000}, {"1003", 1000}});
        // The shoppers share the pool's connectors: a call may wait a while for one.
        setIniValue(run / "shop.ini", "NF20Gateway", "Timeout", "10000");
    });
    const auto started = Clock::now();
    Progress progress;
    Failures f;
    std::atomic<bool> shopping{true};
    // The pools killed three times and a connector once, each while orders are under way.
    std::vector<std::string> kills;
    const int total = shoppers * ordersEach;
    std::thread killer([&] {
        const std::pair<int, bool> plan[] = {{total / 10, true}, {total / 4, false}, {total * 4 / 10, true}, {total * 7 / 10, true}};
        for (const auto& [after, pools] : plan) {
            if (!progress.reach(after)) return;
            const std::set<pid_t> victims = pools ? demo.poolProcesses() : demo.connectorProcesses();
            for (pid_t pid : victims) {
                ::kill(pid, SIGKILL);
                if (!pools) break;
            }
            kills.push_back(std::string(pools ? "pools" : "a connector") + " after " + std::to_string(after) + " orders");
        }
    });
    std::vector<Clerk::Counts> clerk(static_cast<size_t>(clerks));
    std::vector<std::thread> office;
    for (int c = 0; c < clerks; ++c)
        office.emplace_back([&, c] { clerk[static_cast<size_t>(c)] = Clerk().run(demo, c ? "SO1002" : "SO1001", shopping, f); });
    std::vector<std::unique_ptr<Shopper>> all;
    for (int u = 0; u < shoppers; ++u) all.push_back(std::make_unique<Shopper>(demo.port(), u));
    everyoneAtOnce(all, f, [&](Shopper& s) { s.run(progress, f); });
    shopping = false;
    {
        std::lock_guard lock(progress.mu);
        progress.over = true;
        progress.cv.notify_all();
    }
    killer.join();
    for (std::thread& t : office) t.join();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    EXPECT_TRUE(f.seen.empty()) << f.seen.size() << " failures, the first: " << f.seen.front();
    EXPECT_EQ(kills.size(), 4u);

    // What the ERP holds: each order's customer and key, and its lines.
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    std::map<std::string, std::string> customerOfOrder;
    std::map<std::string, std::vector<std::string>> ordersOf;  // by customer
    std::map<std::string, int> keys;
    std::set<std::string> ours;
    for (int u = 0; u < shoppers; ++u) ours.insert(customerOf(u));
    for (const auto& row : rowsOfDump(dumpTable(db, 36, std::string("3 2 ") + OrderKeyField))) {
        if (row.size() < 2 || !ours.count(row.at(1))) continue;
        customerOfOrder[row.at(0)] = row.at(1);
        ordersOf[row.at(1)].push_back(row.at(0));
        ++keys[row.size() > 2 ? row.at(2) : std::string()];
    }
    std::map<std::string, OrderRows> lines;
    for (const auto& row : rowsOfDump(dumpTable(db, 37, "3 6 15")))
        if (customerOfOrder.count(row.at(0))) lines[row.at(0)].emplace_back(row.at(1), static_cast<int>(std::stod(row.at(2))));

    int placed = 0, notPlaced = 0, inDoubt = 0, resolved = 0, unresolved = 0, other = 0;
    // Told placed but not stored (or another's); stored with other rows than the page showed (a page
    // that drew rows it could not read); stored but told not placed.
    int placedNotStored = 0, otherRows = 0, toldFailedButStored = 0;
    auto text = [](const OrderRows& rows) {
        std::string out;
        for (const auto& [item, n] : rows) out += " " + item + "x" + std::to_string(n);
        return out;
    };
    for (int u = 0; u < shoppers; ++u) {
        const Shopper& s = *all[static_cast<size_t>(u)];
        std::set<std::string> toldPlaced;
        int open = 0;  // orders whose last answer left them unknown to the shopper
        for (const std::vector<Told>& run : s.runs) {
            for (size_t i = 0; i < run.size(); ++i) {
                const Told& t = run[i];
                placed += t.kind == Told::Placed;
                notPlaced += t.kind == Told::NotPlaced;
                inDoubt += t.kind == Told::InDoubt;
                other += t.kind == Told::Other;
                if (i > 0) resolved += t.kind == Told::Placed || t.kind == Told::NotPlaced;
                if (t.kind != Told::Placed) continue;
                toldPlaced.insert(t.number);
                if (customerOfOrder[t.number] != customerOf(u)) {
                    ++placedNotStored;
                    ADD_FAILURE() << s.who() << " was told " << t.number << " was placed; the ERP holds it for '"
                                  << customerOfOrder[t.number] << "'";
                }
                OrderRows got = lines[t.number];
                std::sort(got.begin(), got.end());
                if (got != t.shown) {
                    ++otherRows;
                    ADD_FAILURE() << s.who() << " was told " << t.number << " was placed from a page that showed"
                              << text(t.shown) << "; the ERP holds" << text(got);
                }
            }
            open += run.back().kind == Told::InDoubt || run.back().kind == Told::Other;
        }
        unresolved += open;
        int storedUntold = 0;
        for (const std::string& n : ordersOf[customerOf(u)]) storedUntold += toldPlaced.count(n) == 0;
        if (storedUntold > open) {
            toldFailedButStored += storedUntold - open;
            ADD_FAILURE() << s.who() << ": " << storedUntold << " orders stored that were not told placed, "
                          << open << " left unknown to the shopper";
        }
    }
    for (const auto& [key, n] : keys) {
        EXPECT_FALSE(key.empty()) << n << " orders stored without a key";
        EXPECT_EQ(n, 1) << "orders stored under the key '" << key << "'";
    }
    // The writes in doubt that the page learnt about within its answer, from the application's log.
    int learntPlaced = 0, learntNotPlaced = 0, notLearnt = 0;
    {
        const std::string log = logsOf(demo.runDir());
        auto count = [&](const std::string& part) {
            int n = 0;
            for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
            return n;
        };
        learntPlaced = count("was in doubt; it was placed as");
        learntNotPlaced = count("was in doubt; it was not placed");
        notLearnt = count("was in doubt; what became of it could not be learnt");
    }
    std::cout << "writes in doubt: " << learntPlaced + learntNotPlaced + notLearnt << " (" << learntPlaced
              << " learnt placed, " << learntNotPlaced << " learnt not placed, " << notLearnt << " not learnt in time); ";
    std::cout << "orders: " << placed << " told placed, " << notPlaced << " not placed, " << inDoubt
              << " in doubt (" << resolved << " learnt at the next press, " << unresolved << " left open), " << other
              << " other; placed but not stored " << placedNotStored << ", stored with other rows than shown " << otherRows
              << ", told failed but stored " << toldFailedButStored
              << "; ";
    for (const Clerk::Counts& c : clerk) std::cout << "clerk: " << c.saved << " saved, " << c.notSaved << " not saved, " << c.other << " other; ";
    std::cout << seconds << " s";
    for (const std::string& k : kills) std::cout << "; killed " << k;
    std::cout << "\n";
    EXPECT_GT(placed, 0) << "the shop serves again after the kills";
}
