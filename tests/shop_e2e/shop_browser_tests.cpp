// The e-shop in a real browser: headless Chromium driven by playwright-core
// (both installed by ./quellon test); the walk shares tests/e2e/browser/chromium.mjs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/demo_servers.h"

TEST(ShopBrowser, BobShopsByKeyboardAndClicksAndThePagesFitAPhone) {
    DemoServers demo("shop-browser", false, 0, [](const std::filesystem::path& run) {
        ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
    });
    const std::string cmd = std::string("node ") + QUELLON_SOURCE_DIR + "/tests/shop_e2e/browser/shop_browser.mjs " +
                            std::to_string(demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(ShopBrowser, WithoutItsErpTheShopSaysSoAndOffersNothingThatNeedsIt) {
    ::unsetenv("QUELLON_ERP_DIR");
    DemoServers demo("shop-browser-noerp");
    const std::string cmd = std::string("node ") + QUELLON_SOURCE_DIR + "/tests/shop_e2e/browser/shop_unreachable.mjs " +
                            std::to_string(demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(ShopBrowser, TwoTabsKeepTheLoginThatOneOfThemMadeAndOrderNothingForTheNextUser) {
    DemoServers demo("shop-browser-tabs", false, 0, [](const std::filesystem::path& run) {
        ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
    });
    const std::string cmd = std::string("node ") + QUELLON_SOURCE_DIR + "/tests/shop_e2e/browser/shop_tabs_browser.mjs " +
                            std::to_string(demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
