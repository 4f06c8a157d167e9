// The order form in a real browser: headless Chromium driven by playwright-core
// (both installed by ./quellon test); what it did is read back from the store.
#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

namespace {

// Runs a walk of browser/ that prints the number of the order it made; the
// number, or the empty text after the walk's failures.
std::string newOrderOf(const DemoServers& demo, const std::string& script) {
    const auto [out, status] = browse(demo, script);
    const std::string order = out.substr(0, out.find('\n'));
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(order.rfind("SO", 0), 0u) << out;
    return status == 0 && order.rfind("SO", 0) == 0 ? order : std::string();
}

}  // namespace

TEST(OrderFormBrowser, AdminMakesSavesAndPostsAnOrderByClicks) {
    DemoServers demo("orderform-browser", false, 0, reachingTheErp());
    const std::string order = newOrderOf(demo, "order_form_browser.mjs");
    ASSERT_FALSE(order.empty());
    EXPECT_TRUE(has(dump(demo, 36, "3 2 11 50000"), order + "\tC10000\tBROWSER\t1\n")) << dump(demo, 36, "3 2 11 50000");
    EXPECT_TRUE(has(dump(demo, 37, "3 4 6 15"), order + "\t10000\t1000\t2\n")) << dump(demo, 37, "3 4 6 15");
}

TEST(OrderFormBrowser, RefusalsBesideTheirBoxesAndAWrongCustomerThenTheRightOne) {
    DemoServers demo("orderform-refusals", false, 0, reachingTheErp());
    const std::string order = newOrderOf(demo, "order_refusals_browser.mjs");
    ASSERT_FALSE(order.empty());
    EXPECT_TRUE(has(dump(demo, 36, "3 2 11"), "SO1001\tC10000\t<script>alert(1)</script>\n")) << dump(demo, 36, "3 2 11");
    EXPECT_TRUE(has(dump(demo, 37, "3 4 6 15"), "SO1001\t10000\t1001\t7\n")) << dump(demo, 37, "3 4 6 15");
    EXPECT_FALSE(has(dump(demo, 36, "3 11"), "STALE-TAB")) << "the out-of-date tab wrote nothing";
    EXPECT_TRUE(has(dump(demo, 36, "3 2 11"), order + "\tC10000\tBROWSER-REF\n")) << dump(demo, 36, "3 2 11");
    const std::string lines = dump(demo, 37, "3 4 6 15");
    EXPECT_TRUE(has(lines, order + "\t10000\t1000\t2\n")) << lines;
    EXPECT_FALSE(has(lines, order + "\t20000\t")) << lines;
}

TEST(OrderFormBrowser, LanguageTabsTwoBrowsersAndChangesNotSaved) {
    DemoServers demo("orderform-windows", false, 0, reachingTheErp());
    const auto [out, status] = browse(demo, "two_windows_browser.mjs");
    EXPECT_EQ(status, 0) << out;
    const std::string headers = dump(demo, 36, "3 11 21");
    EXPECT_TRUE(has(headers, "SO1004\tLANG-1\t2024-03-02\n")) << headers;
    EXPECT_TRUE(has(headers, "SO1005\tB-2\t2024-05-06\n")) << headers;
    EXPECT_TRUE(has(headers, "SO1003\tTAB-A2\t")) << headers;
    EXPECT_TRUE(has(headers, "SO1001\t\t")) << headers;
    EXPECT_TRUE(has(headers, "SO1006\tCLERK-1\t2024-04-02\n")) << headers;
    EXPECT_TRUE(has(dump(demo, 37, "3 4 15"), "SO1006\t10000\t40\n")) << dump(demo, 37, "3 4 15");
    EXPECT_TRUE(has(dump(demo, 36, "3 50000"), "SO1006\t1\n")) << dump(demo, 36, "3 50000");
}

// Enter on a warned page, a double-click behind a network that answers late and a Save after a
// logout in another tab, as Chromium sends them: nothing is saved that the user did not mean.
TEST(OrderFormBrowser, PostsAreReadAgainstThePagesTheyCameFrom) {
    DemoServers demo("orderform-judged", false, 0, reachingTheErp());
    const std::string before = dump(demo, 36, "3 11");
    const auto [out, status] = browse(demo, "judged_posts_browser.mjs");
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, "done")) << out;
    EXPECT_EQ(dump(demo, 36, "3 11"), before);
}

// Back and reload of a Save's answer over another order names the order saved and saves nothing
// of the one shown; after the session ended, every tab's Save says so and saves nothing.
TEST(OrderFormBrowser, ARepeatNamesItsRecordAndEveryTabOfAnEndedSessionIsTold) {
    DemoServers demo("orderform-repeats", false, 0, reachingTheErp());
    const auto [out, status] = browse(demo, "repeats_browser.mjs");
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, "done")) << out;
    const std::string headers = dump(demo, 36, "3 11");
    EXPECT_TRUE(has(headers, "SO1006\tREF-81\n")) << headers;
    EXPECT_FALSE(has(headers, "TYPED-NOT-SAVED")) << headers;
    EXPECT_FALSE(has(headers, "SO1002\tREF-81")) << headers;
}
