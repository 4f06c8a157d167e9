// Beyond one machine: two pairs of the demo (web host, application server,
// connector pool), each with its own port and run folder, on one ERP server,
// behind HAProxy. 64 users of the back office and the e-shop work through the
// balancer; one pair is killed while they work, then started again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/automation/factory.h"
#include "platform/registry/registry.h"
#include "platform/rot/rot.h"
#include "tests/balancer_e2e/balancer.h"
#include "tests/balancer_e2e/user.h"
#include "tests/e2e/demo_servers.h"
#include "tests/e2e/reserved_port.h"
#include "tests/orderform_e2e/order_form.h"
#include "tests/shop_e2e/shop_browser.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quellon::Variant;

namespace {

constexpr int userCount = 64;  // even: the back office, odd: the e-shop

// A pair of the demo on the shared ERP server in `erp`, trusting the balancer's
// forwarded addresses; on `port`, or one the system chooses (0).
std::unique_ptr<DemoServers> startPair(const std::string& name, const fs::path& erp, int port) {
    return std::make_unique<DemoServers>("balancer-" + name, false, 0, [&](const fs::path& run) {
        ::setenv("QUELLON_ERP_DIR", erp.c_str(), 1);
        // The one ERP server of all pairs, made before the first pair starts: the demo
        // company, with a web user and a customer per shopper.
        if (!fs::exists(erp / "demo.db")) {
            fs::copy_file(run / "erp" / "demo.db", erp / "demo.db");
            addShoppers(erp.parent_path(), userCount);
            // A basket line holds no more than is in stock: enough for every shopper's rounds.
            addStock(erp.parent_path(), {{"1000", 5000}});
        }
        const fs::path conf = run / "webhost.conf";
        setIniValue(conf, "Server", "TrustedProxies", Balancer::address);
        if (port) setIniValue(conf, "Server", "Listen", "127.0.0.1:" + std::to_string(port));
        // Many users share a pair's few connectors: on a busy machine a call may wait long for one.
        for (const char* ini : {"backoffice.ini", "shop.ini"}) setIniValue(run / ini, "NF20Gateway", "Timeout", "60000");
    });
}

// Both applications of a pair serve pages: the balancer's users are shared out evenly only then.
void waitUntilServing(const DemoServers& pair) {
    HttpClient c(pair.port());
    for (const char* app : {"Backoffice", "Shop"}) firstPage(c, app);
}

// The client address that the pair's application server lists for a session.
std::string listedAddress(const DemoServers& pair, const std::string& appKey, const std::string& sid) {
    ::setenv("QUELLON_RUNTIME_DIR", (pair.runDir() / "runtime").c_str(), 1);
    auto clsid = quellon::registry::Registry::system().text("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Server", "CLSID");
    if (!clsid) return "no server key";
    Variant info = quellon::rot::getObject("!" + *clsid)->call("getApplicationInfo", {appKey});
    Variant app;
    info.toObject()->call("getValueByKey", {Variant("Reference"), Variant::byRef(app)});
    const Variant list = app.toObject()->call("getSessionsList");
    const quellon::SafeArray& rows = list.array();
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r)
        if (rows.at(r, 0).toText() == sid) return rows.at(r, 4).toText();
    return "no session " + sid;
}

// wrk through the balancer for `seconds` on the demo's form page, one session
// per connection (made through the balancer); requests per second.
double pagesPerSecond(int port, int seconds) {
    std::string jars;
    for (int i = 0; i < 8; ++i) {
        HttpClient c(port);
        const std::string jar = cookiesOf(firstPage(c, "Demo"));
        c.post(app, "panLinkmain_main=form.form", jar);
        jars += (jars.empty() ? "" : "|") + jar;
    }
    const std::string cmd = "QUELLON_BENCH_COOKIES='" + jars + "' QUELLON_BENCH_METHOD=GET QUELLON_BENCH_PATH=" + app +
                            " wrk -t8 -c8 -d" + std::to_string(seconds) + "s -s " + QUELLON_SOURCE_DIR +
                            "/bench/web/road.lua http://127.0.0.1:" + std::to_string(port) + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) ::pclose(p);
    EXPECT_EQ(out.find("Non-2xx"), std::string::npos) << out;
    const size_t at = out.find("Requests/sec:");
    if (at == std::string::npos) ADD_FAILURE() << out;
    return at == std::string::npos ? 0 : std::strtod(out.c_str() + at + 13, nullptr);
}

}  // namespace

TEST(Balancer, TwoPairsShareTheUsersALostPairCostsItsUsersOneSessionAndARestartedPairRejoins) {
    const auto began = std::chrono::steady_clock::now();
    const fs::path base = fs::temp_directory_path() / ("quellon-e2e-balancer-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "erp");
    // pair1 comes back on its port after the kill: the port stays the test's meanwhile.
    const ReservedPort port1;
    std::unique_ptr<DemoServers> pair1 = startPair("pair1", base / "erp", port1.port());
    std::unique_ptr<DemoServers> pair2 = startPair("pair2", base / "erp", 0);
    waitUntilServing(*pair1);
    waitUntilServing(*pair2);
    Balancer balancer(base / "balancer", {{"pair1", port1.port()}, {"pair2", pair2->port()}});
    ASSERT_TRUE(balancer.waitForState("pair1", "UP", 10000) && balancer.waitForState("pair2", "UP", 10000))
        << balancer.command("show stat");

    // Everyone logs in and works a round: each user's pages come from one pair, and both pairs have users.
    Failures f;
    std::vector<std::unique_ptr<User>> users;
    for (int u = 0; u < userCount; ++u) users.push_back(std::make_unique<User>(balancer.port(), u, f));
    everyoneAtOnce(users, f, [](User& u) {
        if (u.openAndLogIn()) u.round();
    });
    for (auto& u : users)
        if (u->lost()) f.add(u->who() + ": lost its session without a pair lost");
    ASSERT_EQ(f.count(), 0u) << f.seen.front();
    std::map<std::string, int> usersOf;
    for (auto& u : users) ++usersOf[u->pair()];
    EXPECT_GE(usersOf["pair1"], userCount / 4);
    EXPECT_GE(usersOf["pair2"], userCount / 4);

    // The pairs list the users' machine as the client, never the balancer; a
    // forwarded address sent straight to a web host is not believed.
    const User& first = *users.front();
    const DemoServers& firstPair = first.pair() == "pair1" ? *pair1 : *pair2;
    EXPECT_EQ(listedAddress(firstPair, "Backoffice", first.sid()), User::machine);
    {
        HttpClient direct(firstPair.port(), User::machine);
        const std::string forgedGet = "GET " + app + "?AppKey=Backoffice HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "X-Forwarded-For: 203.0.113.9\r\nConnection: close\r\n\r\n";
        const std::string r = direct.raw(forgedGet);
        EXPECT_EQ(listedAddress(firstPair, "Backoffice", sidIn(r)), User::machine) << r.substr(0, 400);
        // Through the balancer the forged hop stands before the real one, which counts.
        HttpClient forged(balancer.port(), User::machine);
        const std::string viaBalancer = forged.raw(forgedGet);
        // HAProxy writes header names in lower case.
        const bool onPair1 = viaBalancer.find("x-quellon-pair: pair1") != std::string::npos;
        EXPECT_EQ(listedAddress(onPair1 ? *pair1 : *pair2, "Backoffice", sidIn(viaBalancer)), User::machine);
        // No page or redirect names a pair's own address.
        for (const std::string& answer : {r, viaBalancer})
            for (const DemoServers* p : {pair1.get(), pair2.get()})
                EXPECT_EQ(answer.find(":" + std::to_string(p->port())), std::string::npos) << answer.substr(0, 400);
        const HttpResponse redirect = forged.get("/shop");
        EXPECT_EQ(redirect.header("location"), app + "?AppKey=Shop");
    }

    // The users keep working; pair1 is killed under them.
    std::atomic<bool> stop{false};
    std::atomic<int> roundsAfterKill{0};
    std::atomic<bool> killed{false};
    User::Clock::time_point killedAt;
    std::thread killer([&] {
        std::this_thread::sleep_for(1500ms);
        killedAt = User::Clock::now();
        ::kill(pair1->webHost(), SIGKILL);
        ::kill(pair1->appServer(), SIGKILL);
        killed = true;
    });
    std::map<int, double> secondsToNewSession;
    std::mutex timesMu;
    const int onPair1 = usersOf["pair1"];
    std::atomic<int> moved{0};
    std::thread clock([&] {
        // Until every user of pair1 has a new session and every user has worked two rounds since the kill.
        const auto until = User::Clock::now() + 120s;
        while (User::Clock::now() < until && !(killed && moved == onPair1 && roundsAfterKill >= 2 * userCount))
            std::this_thread::sleep_for(50ms);
        stop = true;
    });
    everyoneAtOnce(users, f, [&](User& u) {
        const std::string home = u.pair();
        while (!stop) {
            const bool afterKill = killed;
            if (u.round()) {
                if (afterKill) ++roundsAfterKill;
                continue;
            }
            if (!u.lost()) return;
            if (home != "pair1" || !killed) return f.add(u.who() + ": lost its session on " + home);
            {
                std::lock_guard g(timesMu);
                secondsToNewSession[u.index()] =
                    std::chrono::duration<double>(u.lostAt() - killedAt).count();
            }
            if (!u.moveOn()) return;
            ++moved;
        }
    });
    killer.join();
    clock.join();
    ASSERT_EQ(f.count(), 0u) << f.count() << " failures, the first: " << f.seen.front();
    EXPECT_EQ(moved, onPair1) << "users of the lost pair that got a new session";
    double slowest = 0;
    for (const auto& [u, s] : secondsToNewSession) slowest = std::max(slowest, s);
    for (auto& u : users) EXPECT_EQ(u->pair(), "pair2") << u->who();
    // The balancer sends them on at once; its checks take the dead pair out within
    // their interval. A loaded machine answers a page in a few seconds at worst.
    EXPECT_LT(slowest, 10.0);
    EXPECT_TRUE(balancer.waitForState("pair1", "DOWN", 3 * Balancer::checkIntervalMs * Balancer::checksToFall));

    // pair1 started again on its port joins without a word to the balancer: new users land on it.
    pair1.reset();
    pair1 = startPair("pair1-again", base / "erp", port1.port());
    waitUntilServing(*pair1);
    ASSERT_TRUE(balancer.waitForState("pair1", "UP", 20000)) << balancer.command("show stat");
    std::vector<std::unique_ptr<User>> late;
    for (int u = 0; u < 4; ++u) late.push_back(std::make_unique<User>(balancer.port(), u, f));
    everyoneAtOnce(late, f, [](User& u) {
        if (u.openAndLogIn()) u.round();
    });
    ASSERT_EQ(f.count(), 0u) << f.seen.front();
    int lateOnPair1 = 0;
    for (auto& u : late) lateOnPair1 += u->pair() == "pair1" && !u->orders.empty();
    EXPECT_GE(lateOnPair1, 1) << "no new user was served by the restarted pair";

    // Pages per second through the balancer: both pairs, then pair2 alone.
    const int seconds = std::getenv("QUELLON_BALANCER_SECONDS") ? std::atoi(std::getenv("QUELLON_BALANCER_SECONDS")) : 3;
    const double both = pagesPerSecond(balancer.port(), seconds);
    balancer.command("disable server pairs/pair1");
    const double one = pagesPerSecond(balancer.port(), seconds);
    EXPECT_GT(both, 0);
    EXPECT_GT(one, 0);

    // Orders of both pairs in the one ERP: numbers never clash, and none is half written.
    std::map<std::string, std::pair<std::string, int>> placed;  // number -> customer, quantity of item 1000
    size_t told = 0, unsaved = 0;
    for (auto* list : {&users, &late})
        for (auto& u : *list) {
            for (const auto& [number, quantity] : u->orders)
                placed.emplace(number, std::make_pair(u->shop() ? customerOf(u->index()) : "C10000", quantity));
            told += u->orders.size();
            unsaved += u->unsaved.size();
        }
    EXPECT_EQ(placed.size(), told) << "an order number was handed out twice";
    const std::string db = (base / "erp" / "demo.db").string();
    std::map<std::string, std::string> customerOfOrder;
    for (const auto& row : rowsOfDump(dumpTable(db, 36, "3 2"))) customerOfOrder[row.at(0)] = row.at(1);
    std::map<std::string, std::vector<std::pair<std::string, double>>> linesOf;
    for (const auto& row : rowsOfDump(dumpTable(db, 37, "3 6 15"))) linesOf[row.at(0)].emplace_back(row.at(1), std::strtod(row.at(2).c_str(), nullptr));
    for (const auto& [number, want] : placed) {
        EXPECT_EQ(customerOfOrder[number], want.first) << number;
        EXPECT_EQ(linesOf[number], (std::vector<std::pair<std::string, double>>{{"1000", want.second}})) << number;
    }
    // The shop writes an order with its lines at once: whatever the kill cut off left no header alone.
    for (const auto& [number, customer] : customerOfOrder) {
        if (customer.rfind("LT", 0) != 0) continue;
        const auto& lines = linesOf[number];
        EXPECT_TRUE(lines.size() == 1 && lines.front().first == "1000") << number << " of " << customer;
    }

    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("users: %d on pair1, %d on pair2; orders: %zu (back-office documents begun and not saved: %zu)\n",
                usersOf["pair1"], usersOf["pair2"], told, unsaved);
    std::printf("new session after the kill: %zu users, the slowest after %.2f s (check interval %d ms, down after %d)\n",
                secondsToNewSession.size(), slowest, Balancer::checkIntervalMs, Balancer::checksToFall);
    std::printf("pages per second through the balancer: %.0f with two pairs, %.0f with one (wrk, %d s each)\n", both, one,
                seconds);
    std::printf("the test took %.0f s\n", took);
    pair1.reset();
    pair2.reset();
    fs::remove_all(base);
}

// The balancer sends the pairs a Host of its own and the browser's in X-Forwarded-Host: a
// pair compares a form's origin with the forwarded one, and believes it of the balancer only.
TEST(Balancer, AFormThroughABalancerThatRewritesHostIsServedAndAForwardedHostFromAnyoneElseIsNot) {
    const fs::path base = fs::temp_directory_path() / ("quellon-e2e-balancer-host-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "erp");
    std::unique_ptr<DemoServers> pair = startPair("pair1", base / "erp", 0);
    waitUntilServing(*pair);
    Balancer balancer(base / "balancer", {{"pair1", pair->port()}});
    ASSERT_TRUE(balancer.waitForState("pair1", "UP", 10000)) << balancer.command("show stat");

    HttpClient browser(balancer.port(), User::machine);
    const HttpResponse first = firstPage(browser, "Backoffice");
    ASSERT_TRUE(has(first.body, "name=\"loginName\"")) << first.body.substr(0, 400);
    const std::string site = "127.0.0.1:" + std::to_string(balancer.port());
    const std::string jar = cookiesOf(first);
    const std::string login = orderform::withFormTokens(first.body, "loginName=admin&password=Secret&bLogin=Log+in");
    auto post = [&](HttpClient& c, const std::string& host, const std::string& forwarded) {
        return c.raw("POST " + app + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + site + "\r\nCookie: " + jar +
                     "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(login.size()) +
                     "\r\n" + forwarded + "Connection: close\r\n\r\n" + login);
    };
    // Served: the login is answered with a 303 to a GET of its page under the new ID.
    const std::string served = post(browser, site, "");
    EXPECT_EQ(served.rfind("HTTP/1.1 303", 0), 0u) << served.substr(0, 400);
    EXPECT_TRUE(has(served, "?Answer=")) << served.substr(0, 400);

    // Straight to the pair from a machine that is no trusted proxy, the field changes nothing.
    HttpClient direct(pair->port(), User::machine);
    const std::string refused = post(direct, "pair1", "X-Forwarded-Host: " + site + "\r\n");
    EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u) << refused.substr(0, 400);
    pair.reset();
    fs::remove_all(base);
}
