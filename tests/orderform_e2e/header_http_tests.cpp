// A new sales order's header validated over real HTTP and in headless Chromium: C10000 entered as the
// sell-to customer fills the header with its bill-to data, its payment terms
// with their due and payment-discount dates and the payment discount under the
// setup's cap; a line of item 1000 follows; no field's Validate changes the
// store, the save writes what the rules worked out, and the order is marked for posting.
#include <chrono>
#include <regex>

#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

namespace {

// A store date plus a number of days, as the store writes dates.
std::string plusDays(const std::string& start, int days) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(start.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return "no date: " + start;
    using namespace std::chrono;
    const year_month_day later{sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}} +
                               std::chrono::days{days}};
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(later.year()), static_cast<unsigned>(later.month()),
                  static_cast<unsigned>(later.day()));
    return out;
}

// The tab-separated fields of the dumped row whose first field is the key.
std::vector<std::string> rowOf(const std::string& dumped, const std::string& key) {
    std::vector<std::string> cells;
    const size_t at = dumped.find("\n" + key + "\t");
    if (at == std::string::npos) return cells;
    const size_t start = at + 1, end = dumped.find('\n', start);
    std::string row = dumped.substr(start, end - start), cell;
    for (char c : row + "\t") {
        if (c != '\t') {
            cell += c;
            continue;
        }
        cells.push_back(cell);
        cell.clear();
    }
    return cells;
}

}  // namespace

TEST(SalesHeaderOverHttp, SellToCustomerFillsTheTermsOfANewOrder) {
    DemoServers demo("salesheader", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.post("bToSoForm=x");
    std::string page = admin.post("bSalesOrdersNew=New");
    std::smatch m;
    const std::string said = message(page);
    ASSERT_TRUE(std::regex_search(said, m, std::regex("New document (SO[0-9]+)\\."))) << page;
    const std::string no = m[1];

    const std::string fields = "3 2 4 5 20 23 24 26 25 119 99 104 32 33 13 27";
    std::string stored = dump(demo, 36, fields);
    page = admin.post("soForm.h2=C10000");
    EXPECT_EQ(message(page), "") << page;
    EXPECT_EQ(edit(page, "soForm.h79"), "Cannon Group") << page;
    EXPECT_EQ(dump(demo, 36, fields), stored) << "the customer's Validate changed the store";
    // the new line is in the store, blank, until the save
    page = admin.post("bSalesOrdersNewLine=x");
    stored = dump(demo, 36, fields) + dump(demo, 37, "3 4 6 15 22 29");
    for (const std::string post : {"soForm.l1.f5=2", "soForm.l1.f6=1000", "soForm.l1.f15=4"}) {
        page = admin.post(post);
        EXPECT_EQ(message(page), "") << post << "\n" << page;
    }
    EXPECT_EQ(dump(demo, 36, fields) + dump(demo, 37, "3 4 6 15 22 29"), stored) << "a Validate changed the store";

    page = admin.post("bSalesOrdersSave=Save");
    EXPECT_EQ(message(page), "Saved.") << page;
    // 14D: due 14 days and discount 7 days after the document date, 2 % (under the setup's 5 %)
    const std::vector<std::string> h = rowOf(dump(demo, 36, fields), no);
    ASSERT_EQ(h.size(), 16u) << dump(demo, 36, fields);
    const std::string base = h[10];
    EXPECT_EQ(h[1] + ";" + h[2] + ";" + h[3] + ";" + h[5] + ";" + h[8] + ";" + h[9] + ";" + h[11] + ";" + h[14],
              "C10000;C10000;Cannon Group;14D;2;2;BANK;Cannon Group");
    EXPECT_EQ(h[6] + ";" + h[7], plusDays(base, 14) + ";" + plusDays(base, 7)) << "document date " << base;
    EXPECT_TRUE(has(dump(demo, 37, "3 4 6 15"), no + "\t10000\t1000\t4\n")) << dump(demo, 37, "3 4 6 15");

    page = admin.post("bSalesOrdersPost=Post");
    EXPECT_EQ(message(page), "Marked for posting.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 50000"), no + "\t1\n"));
}

// The same by clicks in headless Chromium: the order the browser makes for
// C10000 carries the customer's terms, dates and payment discount.
TEST(SalesHeaderBrowser, TheCustomerEnteredByClicksFillsTheTerms) {
    DemoServers demo("salesheader-browser", false, 0, reachingTheErp());
    const auto [out, status] = browse(demo, "order_form_browser.mjs");
    ASSERT_EQ(status, 0) << out;
    const std::string order = out.substr(0, out.find('\n'));
    const std::vector<std::string> h = rowOf(dump(demo, 36, "3 2 4 23 25 119 99 24 26"), order);
    ASSERT_EQ(h.size(), 9u) << out << dump(demo, 36, "3 2 4 23 25 119 99 24 26");
    EXPECT_EQ(h[1] + ";" + h[2] + ";" + h[3] + ";" + h[4] + ";" + h[5], "C10000;C10000;14D;2;2");
    EXPECT_EQ(h[7] + ";" + h[8], plusDays(h[6], 14) + ";" + plusDays(h[6], 7));
}
