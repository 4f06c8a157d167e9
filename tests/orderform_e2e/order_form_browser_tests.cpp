// The order form in a real browser: headless Chromium driven by playwright-core
// (both installed by ./quellon test); what it did is read back from the store.
#include <cstdio>

#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

TEST(OrderFormBrowser, AdminMakesSavesAndPostsAnOrderByClicks) {
    DemoServers demo("orderform-browser", false, 0, reachingTheErp());
    const std::string cmd = "node " + std::string(QUELLON_SOURCE_DIR) +
                            "/tests/orderform_e2e/browser/order_form_browser.mjs " + std::to_string(demo.port());
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? ::pclose(p) : -1;
    ASSERT_EQ(status, 0) << out;
    const std::string order = out.substr(0, out.find('\n'));
    ASSERT_EQ(order.rfind("SO", 0), 0u) << out;
    EXPECT_TRUE(has(dump(demo, 36, "3 2 11 50000"), order + "\tC10000\tBROWSER\t1\n")) << dump(demo, 36, "3 2 11 50000");
    EXPECT_TRUE(has(dump(demo, 37, "3 4 6 15"), order + "\t10000\t1000\t2\n")) << dump(demo, 37, "3 4 6 15");
}
