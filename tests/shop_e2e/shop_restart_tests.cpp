// The shop's orders across a restart of the application server: an Order whose session ended is
// answered with what the ERP holds for the key its page carried, and a basket whose order the ERP
// holds is not offered again at the next login. And one login in several browsers (a phone and a
// laptop): each page's Order goes under the key of the basket it showed, the ERP holds a key for one
// order only, and no page is told "not placed" while a write of its order may still land.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <cstdio>
#include <future>
#include <regex>
#include <thread>
#include <tuple>

#include "tests/e2e/crowd.h"
#include "tests/e2e/demo_servers.h"
#include "tests/shop_e2e/shop_browser.h"

namespace fs = std::filesystem;

namespace {

DemoServers::Configure erpOfTheRun() {
    return [](const fs::path& run) { ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1); };
}

// The key of the user's basket as the run's basket file keeps it; empty for none.
std::string basketKey(const fs::path& run, const std::string& user) {
    std::ifstream in(run / "shop-baskets.txt");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(user + "\t\t", 0) == 0 && (line.ends_with("\tbasket") || line.ends_with("\tsent")))
            return line.substr(user.size() + 2, line.find('\t', user.size() + 2) - user.size() - 2);
    return {};
}

// How many orders of the run's ERP carry the key.
int ordersWithKey(const DemoServers& demo, const std::string& key) {
    int n = 0;
    for (const auto& row : rowsOfDump(dumpTable((demo.runDir() / "erp" / "demo.db").string(), 36, std::string("3 ") + OrderKeyField)))
        n += row.size() > 1 && row.at(1) == key;
    return n;
}

// A post sent as a browser sends it, again while the server that was started anew loads the shop.
HttpResponse sentAfterRestart(const std::function<HttpResponse()>& send) {
    HttpResponse r;
    for (int i = 0; i < 300; ++i) {
        r = send();
        if (r.status == 200 && !has(r.body, "Wait please, loading data")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return r;
}

const char* const orderPost = "shipType=1&shipDate=&bOrder=Order";

// The ERP's write lock held by another writer (the store's own shell on the run's database), as a long
// write of another pair holds it: writes wait behind it, reads go on.
class ErpWriteLock {
public:
    explicit ErpWriteLock(const fs::path& run) {
        const fs::path held = run / "erp-lock-held";
        fs::remove(held);
        shell_ = ::popen(("sqlite3 '" + (run / "erp" / "demo.db").string() + "' >/dev/null").c_str(), "w");
        if (!shell_) return;
        std::fprintf(shell_, "BEGIN IMMEDIATE;\n.system touch '%s'\n", held.c_str());
        std::fflush(shell_);
        for (int i = 0; i < 100 && !fs::exists(held); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held_ = fs::exists(held);
    }
    ~ErpWriteLock() { release(); }
    bool held() const { return held_; }
    void release() {
        if (!shell_) return;
        std::fputs("COMMIT;\n", shell_);
        ::pclose(shell_);
        shell_ = nullptr;
    }

private:
    FILE* shell_ = nullptr;
    bool held_ = false;
};

// A browser of the user, logged in, on his basket's page; the page's words of the login.
std::string onBasket(ShopBrowser& b, const std::string& user) {
    b.open();
    const std::string in = b.login(user, "Secret").body;
    b.post("bToBasket=Basket");
    return in;
}

// Bob logs in and orders 1001 x 2 and 1000 x 1 from his basket's page: the key that page carried,
// the order's number, and the post that ordered it (what a reload of the Thank-you page sends).
struct Ordered {
    std::string key, number, post;
};
Ordered bobOrders(const DemoServers& demo, ShopBrowser& bob) {
    bob.open();
    if (!has(bob.login("bob", "Secret").body, "Bob Teal")) return {};
    for (const char* add : {"addItem=1001&addQty=2&bAdd=Add", "addItem=1000&addQty=1&bAdd=Add"})
        if (!has(bob.post(add).body, "The item is in the basket.")) return {};
    bob.post("bToBasket=Basket");
    Ordered o;
    o.key = basketKey(demo.runDir(), "bob");
    o.number = orderNumberOf(bob.post(orderPost).body);
    o.post = bob.sent;
    return o;
}

}  // namespace

// A page's Order that reaches the server after its session ended (the server was started again)
// says what the ERP holds for the key its page carried: a Thank-you page reloaded says its number,
// an Order that was never sent says that it was not placed, and a key of another user's basket tells
// nothing of it, as no page of another login does.
TEST(ShopRestart, AnOrderOfASessionThatEndedIsAnsweredWithWhatTheErpHolds) {
    DemoServers demo("shop-restart", false, 0, erpOfTheRun());
    const fs::path run = demo.runDir();
    ShopBrowser bob(demo.port());
    const auto [placedKey, number, thankYou] = bobOrders(demo, bob);
    ASSERT_EQ(placedKey.size(), 20u) << bob.page;
    ASSERT_FALSE(number.empty()) << bob.page;
    ASSERT_NE(thankYou.find(placedKey), std::string::npos) << "the page carries its basket's key";
    // Another basket, its Order not pressed before the server ends; and alice's basket.
    bob.post("bToCatalog=Catalogue");
    ASSERT_TRUE(has(bob.post("addItem=1100&addQty=1&bAdd=Add").body, "The item is in the basket.")) << bob.page;
    bob.post("bToBasket=Basket");
    const std::string unsent = withFormTokens(bob.page, orderPost);
    ShopBrowser alice(demo.port());
    alice.open();
    ASSERT_TRUE(has(alice.login("alice", "Secret").body, "name=\"bLogout\"")) << alice.page;
    ASSERT_TRUE(has(alice.post("addItem=1003&addQty=1&bAdd=Add").body, "The item is in the basket.")) << alice.page;
    const std::string aliceKey = basketKey(run, "alice");
    ASSERT_EQ(aliceKey.size(), 20u);
    const std::string orders = dumpTable((run / "erp" / "demo.db").string(), 36, std::string("3 2 ") + OrderKeyField);

    demo.restartAppServer();
    auto send = [&](const std::string& body, const std::string& jar) {
        return sentAfterRestart([&] { return bob.client.post(app, body, jar); });
    };
    const HttpResponse reload = send(thankYou, bob.jar);
    EXPECT_TRUE(has(reload.body, "Your session had ended, but your order was placed.")) << reload.body;
    EXPECT_EQ(orderNumberOf(reload.body), number) << reload.body;
    const HttpResponse late = send(unsent, bob.jar);
    EXPECT_TRUE(has(late.body, "Your session had ended, so your order was not placed.")) << late.body;
    EXPECT_EQ(orderNumberOf(late.body), "") << late.body;
    // Bob's page with alice's key in it (her page's share): the store keeps that key for her, not for
    // him, so nothing of her order is asked or told.
    std::string forged = thankYou;
    forged.replace(forged.find(placedKey), placedKey.size(), aliceKey);
    const HttpResponse foreign = send(forged, bob.jar);
    EXPECT_TRUE(has(foreign.body, "Your session had ended, so what you sent last was not done.")) << foreign.body;
    EXPECT_FALSE(has(foreign.body, "your order")) << foreign.body;
    // Whoever is logged in now: bob's own page says its number, under alice's login it says nothing of his.
    ShopBrowser bobAgain(demo.port()), aliceAgain(demo.port());
    bobAgain.open();
    aliceAgain.open();
    ASSERT_TRUE(has(bobAgain.login("bob", "Secret").body, "Bob Teal")) << bobAgain.page;
    ASSERT_TRUE(has(aliceAgain.login("alice", "Secret").body, "name=\"bLogout\"")) << aliceAgain.page;
    EXPECT_EQ(orderNumberOf(send(thankYou, bobAgain.jar).body), number);
    const HttpResponse others = send(thankYou, aliceAgain.jar);
    EXPECT_FALSE(has(others.body, number)) << others.body;
    EXPECT_TRUE(has(others.body, "did not come from a page of your current visit")) << others.body;
    // None of them stored anything.
    EXPECT_EQ(dumpTable((run / "erp" / "demo.db").string(), 36, std::string("3 2 ") + OrderKeyField), orders);
    EXPECT_EQ(ordersWithKey(demo, placedKey), 1);
}

// The server ended after an order was written and before its answer came: the basket file holds the
// basket with its key marked as sent. At the next login the ERP is asked by that key: the basket
// whose order it holds is emptied and its number told; one whose order it does not hold comes back,
// and its Order places it once, under the key it kept. But while the write of an order the ERP does
// not hold yet may still land (its caller's time, kept in the file, has not passed), the login says
// that it may have been placed, and the basket comes back as it was, its Order asking first; a Remove
// meanwhile changes nothing and says the same.
TEST(ShopRestart, ABasketWhoseOrderTheErpHoldsIsEmptiedAtTheNextLogin) {
    DemoServers demo("shop-kept-key", false, 0, erpOfTheRun());
    const fs::path run = demo.runDir();
    ShopBrowser bob(demo.port());
    const auto [key, number, post] = bobOrders(demo, bob);
    ASSERT_EQ(key.size(), 20u) << bob.page;
    ASSERT_FALSE(number.empty()) << bob.page;

    demo.stopAppServer();
    const std::string lost = "D0RA0RDERNEVERWR1TE0", landing = "AL1CE0RDERMAYSTILLLAND";
    std::string boot;
    std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
    const auto inAMinute = std::chrono::duration_cast<std::chrono::milliseconds>(
        (std::chrono::steady_clock::now() + std::chrono::minutes(1)).time_since_epoch());
    std::ofstream(run / "shop-baskets.txt", std::ios::trunc)
        << "bob\t1001\t2\nbob\t1000\t1\nbob\t\t" << key << "\tsent\n"
        << "dora\t1000\t1\ndora\t\t" << lost << "\tsent\n"
        << "alice\t1003\t1\nalice\t\t" << landing << "\tbasket\nalice\t\t" << landing << "\tsent\t" << inAMinute.count()
        << " " << boot << "\n";
    demo.startAppServer();

    ShopBrowser again(demo.port());
    again.open();
    const std::string in = again.login("bob", "Secret").body;
    EXPECT_TRUE(has(in, "Your basket was ordered before your session ended.")) << in;
    EXPECT_EQ(orderNumberOf(in), number) << in;
    EXPECT_TRUE(rowsOf(again.post("bToBasket=Basket").body).empty()) << again.page;
    EXPECT_TRUE(has(again.page, "<span class=\"count\">0</span>")) << again.page;
    EXPECT_EQ(ordersWithKey(demo, key), 1);

    ShopBrowser dora(demo.port());
    dora.open();
    const std::string hers = dora.login("dora", "Secret").body;
    EXPECT_EQ(orderNumberOf(hers), "") << hers;
    EXPECT_EQ(rowsOf(dora.post("bToBasket=Basket").body), (std::vector<std::string>{"1000"})) << dora.page;
    EXPECT_EQ(ordersWithKey(demo, lost), 0);
    const std::string placed = orderNumberOf(dora.post(orderPost).body);
    EXPECT_FALSE(placed.empty()) << dora.page;
    EXPECT_EQ(ordersWithKey(demo, lost), 1) << "the basket's order carries the key it kept";

    ShopBrowser alice(demo.port());
    alice.open();
    const std::string inDoubt = alice.login("alice", "Secret").body;
    EXPECT_TRUE(has(inDoubt, "Your order may have been placed")) << inDoubt;
    EXPECT_FALSE(has(inDoubt, "not placed")) << inDoubt;
    EXPECT_EQ(rowsOf(alice.post("bToBasket=Basket").body), (std::vector<std::string>{"1003"})) << alice.page;
    // Her Remove meanwhile changes nothing, and says why: the order may still be placed with that line.
    const std::string removed = alice.post("removeRow=1003&bqty.1003=").body;
    EXPECT_TRUE(has(removed, "Your order may have been placed")) << removed;
    EXPECT_FALSE(has(removed, "The item is no longer in the basket.")) << removed;
    EXPECT_EQ(rowsOf(removed), (std::vector<std::string>{"1003"})) << removed;
    EXPECT_FALSE(orderNumberOf(alice.post(orderPost).body).empty()) << alice.page;
    EXPECT_EQ(ordersWithKey(demo, landing), 1);
}

// The server ended after bob's order of 1000 was written and before its answer came, and another browser
// of his added 1001 to the basket meanwhile: the file holds the basket 1000 and 1001, and the order of
// 1000 marked as sent. His Order of the basket first asks after that order: the ERP holds it, so it took
// 1000 out, and the page, which showed 1000, orders nothing and says so; then 1001 alone is ordered. One
// whose outcome cannot be known yet (alice's, whose write may still land) holds her Order back.
TEST(ShopRestart, AnOrderOfAnEarlierBasketFoundPlacedTakesItsLinesOutBeforeTheBasketIsOrdered) {
    DemoServers demo("shop-kept-lines", false, 0, erpOfTheRun());
    const fs::path run = demo.runDir();
    ShopBrowser bob(demo.port());
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal")) << bob.page;
    ASSERT_TRUE(has(bob.post("addItem=1000&addQty=1&bAdd=Add").body, "The item is in the basket."));
    bob.post("bToBasket=Basket");
    const std::string placedKey = basketKey(run, "bob");
    const std::string first = orderNumberOf(bob.post(orderPost).body);
    ASSERT_FALSE(first.empty()) << bob.page;

    demo.stopAppServer();
    std::string boot;
    std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
    const auto inAMinute = std::chrono::duration_cast<std::chrono::milliseconds>(
        (std::chrono::steady_clock::now() + std::chrono::minutes(1)).time_since_epoch());
    const std::string landing = "AL1CE0RDERMAYSTILLLAND";
    std::ofstream(run / "shop-baskets.txt", std::ios::trunc)
        << "bob\t1000\t1\nbob\t1001\t1\nbob\t\tB0BBASKETOF1000AND1001\tbasket\nbob\t\t" << placedKey << "\tsent\t0 " << boot
        << "\nbob\t1000\t1\t" << placedKey << "\n"
        << "alice\t1003\t1\nalice\t1000\t1\nalice\t\tAL1CEBASKETOF1003AND1000\tbasket\nalice\t\t" << landing << "\tsent\t"
        << inAMinute.count() << " " << boot << "\nalice\t1003\t1\t" << landing << "\n";
    demo.startAppServer();

    ShopBrowser again(demo.port());
    onBasket(again, "bob");
    ASSERT_EQ(basketRows(again.page), (OrderRows{{"1000", 1}, {"1001", 1}})) << again.page;
    const std::string refused = again.post(orderPost).body;
    EXPECT_TRUE(has(refused, "Some items of your basket were ordered meanwhile, in another window or on another device, with order " +
                                 first + ", so nothing was ordered now."))
        << refused;
    EXPECT_EQ(orderNumberOf(refused), "") << refused;
    EXPECT_EQ(basketRows(refused), (OrderRows{{"1001", 1}})) << "the basket as it stands\n" << refused;
    const std::string second = orderNumberOf(again.post(orderPost).body);
    ASSERT_FALSE(second.empty()) << again.page;
    std::map<std::string, OrderRows> lines = linesOfOrders(run);
    EXPECT_EQ(lines[first], (OrderRows{{"1000", 1}}));
    EXPECT_EQ(lines[second], (OrderRows{{"1001", 1}}));

    ShopBrowser alice(demo.port());
    onBasket(alice, "alice");
    const std::string held = alice.post(orderPost).body;
    EXPECT_TRUE(has(held, "An order of items in your basket, sent from another window or device, may have been placed")) << held;
    EXPECT_EQ(orderNumberOf(held), "") << held;
    EXPECT_EQ(ordersWithKey(demo, basketKey(run, "alice")), 0);
}

// In Chromium: bob is shown "Thank you" with his number, the application server is started anew,
// and his reload of that page (which sends the Order again) says the same number; the ERP holds the
// order once.
TEST(ShopRestart, AThankYouPageReloadedAfterARestartSaysItsNumber) {
    DemoServers demo("shop-restart-browser", false, 0, erpOfTheRun());
    const fs::path folder = demo.runDir() / "walk";
    fs::create_directories(folder);
    const std::string cmd = std::string("node ") + QUELLON_SOURCE_DIR + "/tests/shop_e2e/browser/shop_restart_browser.mjs " +
                            std::to_string(demo.port()) + " '" + folder.string() + "' 2>&1";
    auto walk = std::async(std::launch::async, [&] { return commandOutput(cmd); });
    // The walk says when bob was told his number, or ends.
    while (!fs::exists(folder / "ordered") && walk.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    }
    if (fs::exists(folder / "ordered")) {
        demo.restartAppServer();
        std::ofstream(folder / "restarted") << "\n";
    }
    const auto [status, out] = walk.get();
    ASSERT_EQ(status, 0) << out;
    std::smatch number;
    ASSERT_TRUE(std::regex_search(out, number, std::regex("ordered (WO[0-9]+)"))) << out;
    int stored = 0;
    for (const auto& row : rowsOfDump(dumpTable((demo.runDir() / "erp" / "demo.db").string(), 36, "3")))
        stored += !row.empty() && row[0].rfind("WO", 0) == 0;
    EXPECT_EQ(stored, 1) << "one order, however often it was sent";
}

// Bob's laptop and phone show one basket, and Order is pressed in both at once: both looked for an
// order of its key before either wrote (the ERP's write lock held them), the ERP stores one, and both
// pages say its number; the same when the phone's Order comes 25 ms after the laptop's. The ERP's
// refusal of the second write of the key is its answer, not a fault: no connector is replaced for it.
// QUELLON_ONE_LOGIN_ROUNDS makes it larger by hand.
TEST(ShopOneLogin, TwoBrowsersPressingOrderForOneBasketAtOnceStoreOneOrder) {
    const int rounds = crowdSize("QUELLON_ONE_LOGIN_ROUNDS", 3);
    DemoServers demo("shop-one-login", false, 0, [&](const fs::path& run) {
        erpOfTheRun()(run);
        addStock(run, {{"1001", rounds * (rounds + 1)}});
    });
    const fs::path run = demo.runDir();
    for (const auto apart : {std::chrono::milliseconds(0), std::chrono::milliseconds(25)})
        for (int round = 1; round <= rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(apart.count()) + " ms apart");
            ShopBrowser laptop(demo.port()), phone(demo.port());
            laptop.open();
            ASSERT_TRUE(has(laptop.login("bob", "Secret").body, "Bob Teal")) << laptop.page;
            ASSERT_TRUE(has(laptop.post("addItem=1001&addQty=" + std::to_string(round) + "&bAdd=Add").body, "The item is in the basket."));
            laptop.post("bToBasket=Basket");
            onBasket(phone, "bob");
            ASSERT_EQ(basketRows(phone.page), basketRows(laptop.page)) << "the phone shows the basket the laptop kept";
            const std::string key = basketKey(run, "bob");
            std::optional<ErpWriteLock> lock;
            if (apart.count() == 0) {
                lock.emplace(run);
                ASSERT_TRUE(lock->held());
            }
            auto fromLaptop = std::async(std::launch::async, [&] { return laptop.post(orderPost).body; });
            std::this_thread::sleep_for(apart);
            auto fromPhone = std::async(std::launch::async, [&] { return phone.post(orderPost).body; });
            if (lock) {
                // Both reach the write while the lock holds it; what they are told does not hang on it.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                lock->release();
            }
            const std::string a = fromLaptop.get(), b = fromPhone.get();
            EXPECT_FALSE(orderNumberOf(a).empty()) << a;
            EXPECT_EQ(orderNumberOf(a), orderNumberOf(b)) << b;
            EXPECT_EQ(ordersWithKey(demo, key), 1);
        }
    EXPECT_FALSE(has(logsOf(run), "Reestablishing connection")) << "a connector was replaced";
    // One after the other, with another shipment date: the phone is answered with the laptop's order
    // and told what it holds.
    ShopBrowser laptop(demo.port()), phone(demo.port());
    laptop.open();
    ASSERT_TRUE(has(laptop.login("bob", "Secret").body, "Bob Teal")) << laptop.page;
    ASSERT_TRUE(has(laptop.post("addItem=1003&addQty=1&bAdd=Add").body, "The item is in the basket."));
    laptop.post("bToBasket=Basket");
    onBasket(phone, "bob");
    const std::string number = orderNumberOf(laptop.post("shipType=1&shipDate=12%2F31%2F2030&bOrder=Order").body);
    ASSERT_FALSE(number.empty()) << laptop.page;
    const std::string told = phone.post("shipType=1&shipDate=11%2F30%2F2030&bOrder=Order").body;
    EXPECT_TRUE(has(told, "an earlier Order of this basket placed it, for shipment on 12/31/2030 to")) << told;
    EXPECT_EQ(orderNumberOf(told), number) << told;
}

// Bob's laptop and phone show his one basket: the laptop orders it, the phone then adds to it and
// orders that: two orders, each page told its own. The application server is killed and started
// again, and each reloads its "Thank you" page: each is told its own order's number, asked by the key
// its own page showed.
TEST(ShopOneLogin, TwoBrowsersOfOneLoginAreEachToldTheirOwnOrderAfterAKill) {
    DemoServers demo("shop-two-baskets", false, 0, erpOfTheRun());
    const fs::path run = demo.runDir();
    ShopBrowser laptop(demo.port()), phone(demo.port());
    onBasket(laptop, "bob");
    onBasket(phone, "bob");
    ASSERT_TRUE(has(laptop.post("bToCatalog=Catalogue").body, "Bob Teal"));
    ASSERT_TRUE(has(laptop.post("addItem=1000&addQty=1&bAdd=Add").body, "The item is in the basket."));
    laptop.post("bToBasket=Basket");
    const std::string fromLaptop = orderNumberOf(laptop.post(orderPost).body), laptopReload = laptop.sent;
    phone.post("bToCatalog=Catalogue");
    ASSERT_TRUE(has(phone.post("addItem=1001&addQty=2&bAdd=Add").body, "The item is in the basket."));
    EXPECT_EQ(basketRows(phone.post("bToBasket=Basket").body), (OrderRows{{"1001", 2}})) << "1000 was ordered\n" << phone.page;
    const std::string fromPhone = orderNumberOf(phone.post(orderPost).body), phoneReload = phone.sent;
    ASSERT_FALSE(fromLaptop.empty()) << laptop.page;
    ASSERT_FALSE(fromPhone.empty()) << phone.page;
    EXPECT_NE(fromLaptop, fromPhone);
    std::map<std::string, OrderRows> lines = linesOfOrders(run);
    EXPECT_EQ(lines[fromLaptop], (OrderRows{{"1000", 1}}));
    EXPECT_EQ(lines[fromPhone], (OrderRows{{"1001", 2}}));

    demo.killAppServer();
    demo.startAppServer();
    for (const auto& [browser, reload, number] :
         {std::tuple<ShopBrowser*, std::string, std::string>{&laptop, laptopReload, fromLaptop}, {&phone, phoneReload, fromPhone}}) {
        const HttpResponse r = sentAfterRestart([&] { return browser->client.post(app, reload, browser->jar); });
        EXPECT_TRUE(has(r.body, "Your session had ended, but your order was placed.")) << r.body;
        EXPECT_EQ(orderNumberOf(r.body), number) << r.body;
    }
}

// One login in two browsers, one basket: A adds 1000, B logs in and adds 1001, A orders, and B orders.
// Whichever page was drawn when, a line is ordered once, every order holds what the page told its
// number showed, and B is told what became of its Order: the order placed, or that nothing was ordered
// and why, beside the basket as it stands.
TEST(ShopOneLogin, ALineOneBrowserOrderedIsNeverOrderedAgainFromTheOther) {
    DemoServers demo("shop-one-basket", false, 0, erpOfTheRun());
    const OrderRows both{{"1000", 1}, {"1001", 1}};
    // When each browser's basket page is drawn: A's before B's add (A's page no longer shows the basket),
    // B's before A's Order (B's basket is ordered meanwhile), or B's after it (B's basket is empty then).
    struct Case {
        const char* what;
        bool aStale, bBefore;
    } cases[] = {{"A's page drawn before B's add", true, false},
                 {"B's page drawn before A's Order", false, true},
                 {"B's page drawn after A's Order", false, false}};
    for (const char* user : {"dora", "alice", "bob"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(user) + ": " + c.what);
            const auto before = linesOfOrders(demo.runDir());
            ShopBrowser a(demo.port()), b(demo.port());
            a.open();
            ASSERT_TRUE(has(a.login(user, "Secret").body, "name=\"bLogout\"")) << a.page;
            ASSERT_TRUE(has(a.post("addItem=1000&addQty=1&bAdd=Add").body, "The item is in the basket.")) << a.page;
            if (c.aStale) a.post("bToBasket=Basket");
            b.open();
            ASSERT_TRUE(has(b.login(user, "Secret").body, "name=\"bLogout\"")) << b.page;
            ASSERT_TRUE(has(b.post("addItem=1001&addQty=1&bAdd=Add").body, "The item is in the basket.")) << b.page;
            if (c.bBefore) {
                ASSERT_EQ(basketRows(b.post("bToBasket=Basket").body), both) << b.page;
            }
            if (!c.aStale) {
                ASSERT_EQ(basketRows(a.post("bToBasket=Basket").body), both) << a.page;
            }
            const OrderRows aShowed = basketRows(a.page);
            const std::string fromA = orderNumberOf(a.post(orderPost).body);
            if (!c.bBefore) b.post("bToBasket=Basket");
            const OrderRows bShowed = basketRows(b.page);
            const std::string fromB = orderNumberOf(b.post(orderPost).body);

            const std::map<std::string, OrderRows> placed = ordersSince(demo.runDir(), before);
            ASSERT_EQ(placed.size(), 1u) << "one order of the basket\nA: " << a.page << "\nB: " << b.page;
            const auto& [number, rows] = *placed.begin();
            EXPECT_EQ(rows, both) << "each line once";
            if (c.aStale) {
                EXPECT_EQ(fromA, "");
                EXPECT_TRUE(has(a.page, "Your basket was changed in another window or on another device")) << a.page;
                EXPECT_EQ(basketRows(a.page), both) << "the basket as it stands\n" << a.page;
                EXPECT_EQ(fromB, number);
                EXPECT_EQ(bShowed, rows);
            } else {
                EXPECT_EQ(fromA, number);
                EXPECT_EQ(aShowed, rows);
                EXPECT_TRUE(basketRows(b.page).empty()) << b.page;
                if (c.bBefore) {
                    EXPECT_EQ(fromB, number) << b.page;
                    EXPECT_TRUE(has(b.page, "This basket was ordered meanwhile, in another window or on another device.")) << b.page;
                } else {
                    EXPECT_EQ(fromB, "") << b.page;
                    EXPECT_TRUE(has(b.page, "The basket is empty.")) << b.page;
                }
            }
        }
}

namespace {

const char* const metTheOrder = "Your basket was ordered meanwhile, so nothing was changed now. It is shown as it stands.";
const OrderRows bothLines{{"1000", 1}, {"1001", 1}};

// The user's basket of 1000 and 1001, added in browser a, with both browsers on the basket's page.
void bothOnTheBasket(ShopBrowser& a, ShopBrowser& b) {
    a.post("bToCatalog=Catalogue");
    for (const char* add : {"addItem=1000&addQty=1&bAdd=Add", "addItem=1001&addQty=1&bAdd=Add"})
        ASSERT_TRUE(has(a.post(add).body, "The item is in the basket.")) << a.page;
    ASSERT_EQ(basketRows(a.post("bToBasket=Basket").body), bothLines) << a.page;
    ASSERT_EQ(basketRows(b.post("bToBasket=Basket").body), bothLines) << b.page;
}

// Whether the run's basket file marks an order of the user's as sent.
bool orderSent(const fs::path& run, const std::string& user) {
    std::ifstream in(run / "shop-baskets.txt");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(user + "\t\t", 0) == 0 && has(line, "\tsent\t")) return true;
    return false;
}

}  // namespace

// One login in two browsers: B orders the basket that A's page shows, then A's page sends a Remove, an
// Update or an Add (from the catalogue, whose bar counted that basket). A is shown the basket as it
// stands, empty or with what B added since, and the order's number; nothing else changes, no line
// ordered comes back, and the same post sent again (a double-click, a reload) changes nothing more.
TEST(ShopOneLogin, ARemoveUpdateOrAddFromAPageWhoseBasketWasOrderedSinceNamesTheOrder) {
    DemoServers demo("shop-met-order", false, 0, [&](const fs::path& run) {
        erpOfTheRun()(run);
        addStock(run, {{"1000", 10}, {"1001", 10}});
    });
    const fs::path run = demo.runDir();
    const struct {
        const char* road;
        const char* page;  // what shows A's page
        const char* post;
    } roads[] = {{"Remove", "bToBasket=Basket", "removeRow=1000&bqty.1000=&bqty.1001="},
                 {"Update", "bToBasket=Basket", "bqty.1000=3&bqty.1001=1&bUpdate=Update"},
                 {"Add", "bToCatalog=Catalogue", "addItem=1000&addQty=1&bAdd=Add"}};
    ShopBrowser a(demo.port()), b(demo.port());
    onBasket(a, "bob");
    onBasket(b, "bob");
    for (const bool addedSince : {false, true})
        for (const auto& r : roads) {
            SCOPED_TRACE(std::string(r.road) + (addedSince ? ", 1003 added since the order" : ""));
            const auto before = linesOfOrders(run);
            ASSERT_NO_FATAL_FAILURE(bothOnTheBasket(a, b));
            a.post(r.page);
            const std::string number = orderNumberOf(b.post(orderPost).body);
            ASSERT_FALSE(number.empty()) << b.page;
            const OrderRows left = addedSince ? OrderRows{{"1003", 1}} : OrderRows{};
            if (addedSince) {
                b.post("bToCatalog=Catalogue");
                ASSERT_TRUE(has(b.post("addItem=1003&addQty=1&bAdd=Add").body, "The item is in the basket.")) << b.page;
            }
            for (const bool repeat : {false, true}) {
                SCOPED_TRACE(repeat ? "sent again" : "sent");
                const std::string told = repeat ? a.repost().body : a.post(r.post).body;
                // Sent again onto the basket as its first answer left it, it is answered as that was.
                EXPECT_EQ(piecesIn(told), addedSince ? "1" : "0") << told;
                EXPECT_TRUE(has(told, metTheOrder)) << told;
                EXPECT_EQ(orderNumberOf(told), number) << told;
                if (has(r.page, "Basket")) {
                    EXPECT_EQ(basketRows(told), left) << told;
                }
                for (const char* done : {"The item is in the basket.", "The item is no longer in the basket.", "The basket has the new quantities."})
                    EXPECT_FALSE(has(told, done)) << told;
            }
            const std::string stale = a.sent;
            EXPECT_EQ(ordersSince(run, before), (std::map<std::string, OrderRows>{{number, bothLines}}));
            EXPECT_EQ(basketRows(a.post("bToBasket=Basket").body), left) << a.page;
            if (addedSince) {
                a.post("removeRow=1003&bqty.1003=");
                // Sent again once the basket changed since its answer, it claims nothing of the order,
                // which another page placed.
                const std::string again = a.client.post(app, stale, a.jar).body;
                EXPECT_TRUE(has(again, "This page was sent already: nothing was done again.")) << again;
                EXPECT_FALSE(has(again, "was placed with this page")) << again;
                EXPECT_EQ(piecesIn(again), "0") << again;
            }
            ASSERT_TRUE(basketRows(a.post("bToBasket=Basket").body).empty()) << a.page;
        }
}

// One login in two browsers: A's Remove of one line at the instant of B's Order of the basket both
// pages show. Whichever lands first, A's answer shows the basket as it stands: B's order holds both
// lines, and A is told its number beside the empty basket; or A's Remove stands, and B's Order orders
// nothing and says why. In the first round B's order waits behind the ERP's write lock until A's
// Remove is sent, so the Order lands first; in the others A's Remove is sent 0, 20, 40 or 60 ms after
// B's Order. QUELLON_ONE_LOGIN_ROUNDS makes them more.
TEST(ShopOneLogin, ARemoveAtTheInstantOfAnotherBrowsersOrderShowsTheBasketAsItStands) {
    const int rounds = crowdSize("QUELLON_ONE_LOGIN_ROUNDS", 3);
    DemoServers demo("shop-remove-order", false, 0, [&](const fs::path& run) {
        erpOfTheRun()(run);
        addStock(run, {{"1000", rounds + 1}, {"1001", rounds + 1}});
    });
    const fs::path run = demo.runDir();
    const std::string remove = "removeRow=1000&bqty.1000=&bqty.1001=";
    ShopBrowser a(demo.port()), b(demo.port());
    onBasket(a, "bob");
    onBasket(b, "bob");
    int orderFirst = 0;
    for (int round = 0; round <= rounds; ++round) {
        const bool locked = round == 0;
        SCOPED_TRACE("round " + std::to_string(round) + (locked ? ", the Order held at its write" : ""));
        const auto before = linesOfOrders(run);
        ASSERT_NO_FATAL_FAILURE(bothOnTheBasket(a, b));
        std::optional<ErpWriteLock> lock;
        if (locked) {
            lock.emplace(run);
            ASSERT_TRUE(lock->held());
        }
        auto fromB = std::async(std::launch::async, [&] { return b.post(orderPost).body; });
        if (lock) {
            // The order is marked as sent before its write, which waits for the lock.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!orderSent(run, "bob") && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(orderSent(run, "bob"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(locked ? 0 : (round - 1) % 4 * 20));
        auto fromA = std::async(std::launch::async, [&] { return a.post(remove).body; });
        if (lock) {
            // A's Remove waits for the Order's answer, which waits for the lock: its answer does not come meanwhile.
            EXPECT_NE(fromA.wait_for(std::chrono::seconds(1)), std::future_status::ready);
            lock->release();
        }
        const std::string toldA = fromA.get(), toldB = fromB.get();
        const std::map<std::string, OrderRows> placed = ordersSince(run, before);
        ASSERT_LE(placed.size(), 1u);
        if (!placed.empty()) {
            ++orderFirst;
            const auto& [number, rows] = *placed.begin();
            EXPECT_EQ(rows, bothLines) << "each line once";
            EXPECT_EQ(orderNumberOf(toldB), number) << toldB;
            EXPECT_EQ(orderNumberOf(toldA), number) << toldA;
            EXPECT_TRUE(has(toldA, metTheOrder)) << toldA;
            EXPECT_TRUE(basketRows(toldA).empty()) << toldA;
        } else {
            EXPECT_FALSE(locked) << toldB;
            EXPECT_TRUE(has(toldA, "The item is no longer in the basket.")) << toldA;
            EXPECT_EQ(basketRows(toldA), (OrderRows{{"1001", 1}})) << toldA;
            EXPECT_TRUE(has(toldB, "Your basket was changed in another window or on another device")) << toldB;
            EXPECT_EQ(basketRows(toldB), (OrderRows{{"1001", 1}})) << toldB;
        }
        // What A was shown is what stands.
        EXPECT_EQ(basketRows(a.post("bToBasket=Basket").body), basketRows(toldA)) << a.page;
        if (placed.empty()) a.post("removeRow=1001&bqty.1001=");
        ASSERT_TRUE(basketRows(a.page).empty()) << a.page;
    }
    std::cout << "[ remove against order ] " << rounds + 1 << " rounds, the Order first in " << orderFirst << "\n";
}
