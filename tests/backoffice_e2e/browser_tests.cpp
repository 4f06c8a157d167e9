// The back office in a real browser (a desktop and a phone-sized page): headless Chromium driven by playwright-core
// (both installed by ./quellon test); the walk shares tests/e2e/browser/chromium.mjs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/demo_servers.h"

TEST(BackofficeBrowser, JdoeAndTheAdminWalkByClicksEnterAndRowLinksAlsoOnAPhone) {
    DemoServers demo("backoffice-browser", false, 0, [](const std::filesystem::path& run) {
        ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
    });
    const std::string src = QUELLON_SOURCE_DIR;
    std::string cmd = "node " + src + "/tests/backoffice_e2e/browser/backoffice_browser.mjs " +
                      std::to_string(demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
