// The e-shop in a real browser: headless Chromium driven by playwright-core
// (both installed by ./quellon test); the walk shares tests/e2e/browser/chromium.mjs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>

#include "tests/e2e/crowd.h"
#include "tests/e2e/demo_servers.h"
#include "tests/shop_e2e/shop_browser.h"

namespace {

// The run's servers reach the ERP that the run's folder holds.
void useTheRunsErp(const std::filesystem::path& run) { ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1); }

// The command that runs one of the shop's browser walks against the demo on port.
std::string walk(const std::string& script, int port) {
    return "node " + std::string(QUELLON_SOURCE_DIR) + "/tests/shop_e2e/browser/" + script + " " + std::to_string(port);
}

}  // namespace

TEST(ShopBrowser, BobShopsByKeyboardAndClicksAndThePagesFitAPhone) {
    DemoServers demo("shop-browser", false, 0, useTheRunsErp);
    const std::string cmd = walk("shop_browser.mjs", demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(ShopBrowser, WithoutItsErpTheShopSaysSoAndOffersNothingThatNeedsIt) {
    ::unsetenv("QUELLON_ERP_DIR");
    DemoServers demo("shop-browser-noerp");
    const std::string cmd = walk("shop_unreachable.mjs", demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Two tabs keep the login one of them made and order nothing for the next user; a tab's favourite
// button does what its caption said however the other tab changed the favourites since.
TEST(ShopBrowser, TwoTabsKeepTheLoginThatOneOfThemMadeOrderNothingForTheNextUserAndDoWhatTheirButtonsSay) {
    DemoServers demo("shop-browser-tabs", false, 0, useTheRunsErp);
    const std::string cmd = walk("shop_tabs_browser.mjs", demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string favourites;
    for (const auto& row : rowsOfDump(dumpTable((demo.runDir() / "erp" / "demo.db").string(), 50005, "1 7")))
        if (row.size() > 1 && row[0] == "bob") favourites = row[1];
    EXPECT_EQ(favourites, "1003");
}

// One login on a laptop and a phone: one basket, and each Order is told what became of it in words
// a shopper reads; the ERP holds each line once.
TEST(ShopBrowser, ALaptopAndAPhoneOfOneLoginShowOneBasketAndOrderEachLineOnce) {
    DemoServers demo("shop-browser-devices", false, 0, useTheRunsErp);
    const std::string cmd = walk("shop_devices_browser.mjs", demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<std::string, int> pieces;
    for (const auto& row : rowsOfDump(dumpTable((demo.runDir() / "erp" / "demo.db").string(), 37, "3 6 15")))
        if (row[0].rfind("WO", 0) == 0) pieces[row[1]] += static_cast<int>(std::stod(row[2]));
    EXPECT_EQ(pieces, (std::map<std::string, int>{{"1000", 1}, {"1001", 1}, {"1003", 1}, {"1100", 1}}));
}

// A refused post keeps what was typed and the next Order takes it; after the session ended both
// tabs' searches are served; Back and reload of an order's answer names that order and orders
// nothing more: what the ERP stored is one order per Order meant, the first with the date typed.
TEST(ShopBrowser, ARefusedPostKeepsWhatWasTypedAndEveryTabOfAnEndedSessionIsServed) {
    DemoServers demo("shop-browser-kept", false, 0, useTheRunsErp);
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    const auto [status, out] = commandOutput(walk("shop_kept_browser.mjs", demo.port()) + " 2>&1");
    ASSERT_EQ(status, 0) << out;
    std::smatch number;
    ASSERT_TRUE(std::regex_search(out, number, std::regex("ordered (WO[0-9]+)"))) << out;
    const std::string orders = dumpTable(db, 36, "3 21");
    EXPECT_TRUE(has(orders, number[1].str() + "\t2027-11-11")) << orders;
    size_t shop = 0;
    for (const auto& row : rowsOfDump(orders)) shop += !row.empty() && row[0].rfind("WO", 0) == 0;
    EXPECT_EQ(shop, 2u) << "dora's one order and bob's one\n" << orders;
}

// One login on a laptop and a phone: the phone's Remove at the instant of the laptop's Order, each
// page told what stands (the walk checks the words and the rows). Every order holds each line once,
// and as many were placed as the walk saw the Order land first. QUELLON_ONE_LOGIN_ROUNDS makes the
// rounds more.
TEST(ShopBrowser, ARemoveAtTheInstantOfAnotherDevicesOrderShowsTheBasketAsItStands) {
    const int rounds = crowdSize("QUELLON_ONE_LOGIN_ROUNDS", 3);
    DemoServers demo("shop-browser-remove", false, 0, [&](const std::filesystem::path& run) {
        useTheRunsErp(run);
        addStock(run, {{"1000", rounds}, {"1001", rounds}});
    });
    const auto before = linesOfOrders(demo.runDir());
    const auto [status, out] =
        commandOutput(walk("shop_remove_order_browser.mjs", demo.port()) + " " + std::to_string(rounds) + " 2>&1");
    ASSERT_EQ(status, 0) << out;
    std::cout << out;
    std::smatch first;
    ASSERT_TRUE(std::regex_search(out, first, std::regex("the Order first in ([0-9]+)"))) << out;
    const std::map<std::string, OrderRows> placed = ordersSince(demo.runDir(), before);
    EXPECT_EQ(placed.size(), std::stoul(first[1].str())) << out;
    for (const auto& [number, rows] : placed) EXPECT_EQ(rows, (OrderRows{{"1000", 1}, {"1001", 1}})) << number;
}
