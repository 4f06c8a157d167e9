// The order form in a real browser: headless Chromium driven by playwright-core
// (both installed by ./quellon test); what it did is read back from the store.
#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

TEST(OrderFormBrowser, AdminMakesSavesAndPostsAnOrderByClicks) {
    DemoServers demo("orderform-browser", false, 0, reachingTheErp());
    const auto [out, status] = browse(demo, "order_form_browser.mjs");
    ASSERT_EQ(status, 0) << out;
    const std::string order = out.substr(0, out.find('\n'));
    ASSERT_EQ(order.rfind("SO", 0), 0u) << out;
    EXPECT_TRUE(has(dump(demo, 36, "3 2 11 50000"), order + "\tC10000\tBROWSER\t1\n")) << dump(demo, 36, "3 2 11 50000");
    EXPECT_TRUE(has(dump(demo, 37, "3 4 6 15"), order + "\t10000\t1000\t2\n")) << dump(demo, 37, "3 4 6 15");
}
