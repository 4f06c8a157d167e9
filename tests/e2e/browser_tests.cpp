#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/demo_servers.h"

// The demo in a real browser: headless Chromium driven by playwright-core
// (both installed by ./quellon test).
TEST(Browser, FormAndLanguageInChromium) {
    DemoServers demo("browser");
    std::string cmd = "node " + std::string(QUELLON_SOURCE_DIR) + "/tests/e2e/browser/demo_browser.mjs " +
                      std::to_string(demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
