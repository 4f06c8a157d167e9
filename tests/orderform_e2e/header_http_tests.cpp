// New sales and purchase orders' headers validated over real HTTP (and the
// sales one in headless Chromium): C10000 entered as the sell-to customer fills
// the header with its bill-to data, its payment terms with their due and
// payment-discount dates and the payment discount under the setup's cap; V20000
// as the buy-from vendor brings its pay-to vendor V10000 and that vendor's
// terms. A line of item 1000 follows, a new currency rebuilds it and the old one
// brings it back; no field's Validate changes the store, the save writes what
// the rules worked out, the modules' order pages show what the store holds, and
// the order is marked for posting.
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

// Item, quantity, unit price and amount of a form's first line.
std::string lineFigures(const std::string& page, const std::string& form = "soForm") {
    const std::string l = form + ".l1.f";
    return edit(page, l + "6") + ";" + edit(page, l + "15") + ";" + edit(page, l + "22") + ";" + edit(page, l + "29");
}

// The sum of two store amounts, as the store writes them.
std::string plus(const std::string& a, const std::string& b) {
    char out[32];
    std::snprintf(out, sizeof out, "%.2f", std::strtod(a.c_str(), nullptr) + std::strtod(b.c_str(), nullptr));
    std::string s = out;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// A store amount as the module's pages show it: two decimals, thousands grouped.
std::string shownMoney(const std::string& stored) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.2f", std::strtod(stored.c_str(), nullptr));
    std::string s = digits, out;
    const size_t point = s.find('.');
    for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && i < point && s[i - 1] != '-' && (point - i) % 3 == 0) out += ',';
        out += s[i];
    }
    return out;
}

// Logs the admin in, opens the form page and makes a new order: its number,
// empty when none was made.
std::string newOrder(Session& admin, const std::string& toForm, const std::string& button) {
    if (!has(admin.login("admin", "Secret"), "Ada Admin")) return "";
    admin.post(toForm + "=x");
    const std::string page = admin.post(button + "=New"), said = message(page);
    std::smatch m;
    if (!std::regex_search(said, m, std::regex("New document ([SP]O[0-9]+)\\."))) return "";
    return m[1];
}

// Item 1000, quantity 4 entered on the form's first line, field by field.
std::string enterLine(Session& admin, const std::string& form) {
    std::string page;
    for (const std::string post : {".l1.f5=2", ".l1.f6=1000", ".l1.f15=4"}) {
        page = admin.post(form + post);
        EXPECT_EQ(message(page), "") << post << "\n" << page;
    }
    return page;
}

// A module's order page shows the partner, the line's amount and the header's
// amount, VAT and amount including VAT as the store holds them.
void expectPageHoldsStore(const std::string& page, const std::string& partner, const std::string& lineAmount,
                          const std::string& amount, const std::string& amountInclVat) {
    const std::regex line("<td>10000</td>\\s*<td>1000</td>\\s*<td>Bicycle</td>\\s*<td>4.00</td>\\s*<td>" +
                          shownMoney(lineAmount) + "</td>");
    EXPECT_TRUE(std::regex_search(page, line)) << page;
    EXPECT_TRUE(has(page, "<td class=\"partner\">" + partner + "</td>")) << page;
    EXPECT_TRUE(has(page, "<td class=\"vat\">" + shownMoney(plus(amountInclVat, "-" + amount)) + "</td>")) << page;
    EXPECT_TRUE(has(page, "<td class=\"general-amount\">" + shownMoney(amount) + "</td>")) << page;
    EXPECT_TRUE(has(page, "<td class=\"general-totalInclVAT\">" + shownMoney(amountInclVat) + "</td>")) << page;
}

}  // namespace

TEST(SalesHeaderOverHttp, SellToCustomerFillsTheTermsOfANewOrder) {
    DemoServers demo("salesheader", false, 0, reachingTheErp());
    Session admin(demo.port());
    const std::string no = newOrder(admin, "bToSoForm", "bSalesOrdersNew");
    ASSERT_NE(no, "");

    const std::string fields = "3 2 4 5 20 23 24 26 25 119 99 104 32 33 13 27";
    std::string stored = dump(demo, 36, fields);
    std::string page = admin.post("soForm.h2=C10000");
    EXPECT_EQ(message(page), "") << page;
    EXPECT_EQ(edit(page, "soForm.h79"), "Cannon Group") << page;
    EXPECT_EQ(dump(demo, 36, fields), stored) << "the customer's Validate changed the store";
    // the new line is in the store, blank, until the save
    page = admin.post("bSalesOrdersNewLine=x");
    stored = dump(demo, 36, fields) + dump(demo, 37, "3 4 6 15 22 29");
    page = enterLine(admin, "soForm");
    // RETAIL's 469 less the customer's 5 % on bikes and 2 % from 3 pieces
    EXPECT_EQ(lineFigures(page), "1000;4;469;1744.68") << page;

    // USD rebuilds the line: RETAIL's 469 at the latest rate's factor of 1.25
    // (586.25) is below the dollar price of 599 and wins; back to the local
    // currency, the line is as it was.
    page = admin.post("soForm.h32=USD");
    EXPECT_EQ(message(page), "") << page;
    EXPECT_EQ(edit(page, "soForm.h32") + ";" + edit(page, "soForm.h33"), "USD;1.25") << page;
    EXPECT_EQ(lineFigures(page), "1000;4;586.25;2180.85") << page;
    page = admin.post("soForm.h32=");
    EXPECT_EQ(message(page), "") << page;
    EXPECT_EQ(edit(page, "soForm.h32") + ";" + edit(page, "soForm.h33"), ";0") << page;
    EXPECT_EQ(lineFigures(page), "1000;4;469;1744.68") << page;
    // with a line on the order the form sends it, and the customer stays
    page = admin.post("soForm.h2=C20000");
    EXPECT_EQ(refusal(page, "soForm.h2"), "Sell-to Customer No.: This field cannot be changed while the order has lines.") << page;
    EXPECT_EQ(edit(page, "soForm.h2") + ";" + lineFigures(page), "C20000;1000;4;469;1744.68") << page;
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

    const std::vector<std::string> l = rowOf(dump(demo, 37, "3 4 6 15 22 27 29 30"), no);
    ASSERT_EQ(l.size(), 8u) << dump(demo, 37, "3 4 6 15 22 27 29 30");
    EXPECT_EQ(l[1] + ";" + l[2] + ";" + l[3] + ";" + l[4] + ";" + l[5] + ";" + l[6], "10000;1000;4;469;7;1744.68");
    const std::vector<std::string> t = rowOf(dump(demo, 36, "3 32 33 60 61"), no);
    ASSERT_EQ(t.size(), 5u) << dump(demo, 36, "3 32 33 60 61");
    EXPECT_EQ(t[1] + ";" + t[3], ";1744.68") << "the header's amount is its line's";

    // The sales module's order page shows the figures the store holds.
    admin.post("bSalesOrders=x");
    admin.post("bCustOrders=x");
    expectPageHoldsStore(admin.post("soNo=" + no + "&bSoShow=Show"), "Cannon Group", l[6], t[3], t[4]);

    admin.openSalesOrder(no);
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

// A new purchase order for V20000, whose pay-to vendor is V10000: the buy-from
// vendor fills the header with its own name and the pay-to vendor's terms; a
// line of item 1000, the currency changed to USD and back, the save, and the
// purchases module's order page shows what the store holds.
TEST(PurchaseHeaderOverHttp, BuyFromVendorWithAnotherPayToVendor) {
    DemoServers demo("purchheader", false, 0, reachingTheErp());
    Session admin(demo.port());
    const std::string no = newOrder(admin, "bToPoForm", "bOrdersNew");
    ASSERT_NE(no, "");

    const std::string fields = "3 2 4 5 23 24 25 26 32 33 79 99 104";
    std::string stored = dump(demo, 38, fields);
    std::string page = admin.post("poForm.h2=V20000");
    EXPECT_EQ(message(page), "") << page;
    EXPECT_EQ(edit(page, "poForm.h79") + ";" + edit(page, "poForm.h4") + ";" + edit(page, "poForm.h5") + ";" +
                  edit(page, "poForm.h23") + ";" + edit(page, "poForm.h104"),
              "Litware Parts;V10000;Fabrikam Supplies;30D;BANK")
        << page;
    EXPECT_EQ(dump(demo, 38, fields), stored) << "the vendor's Validate changed the store";

    page = admin.post("bOrdersNewLine=x");
    stored = dump(demo, 38, fields) + dump(demo, 39, "3 4 6 15 22 27 29");
    page = enterLine(admin, "poForm");
    // V20000's one price of item 1000 is 300 EUR: 270 USD at the euro's rate of
    // 0.9 dollars, 216 in local currency at the dollar's 1.25; no discount row
    EXPECT_EQ(lineFigures(page, "poForm"), "1000;4;216;864") << page;
    page = admin.post("poForm.h32=USD");
    EXPECT_EQ(message(page), "") << page;
    EXPECT_EQ(edit(page, "poForm.h32") + ";" + edit(page, "poForm.h33"), "USD;1.25") << page;
    EXPECT_EQ(lineFigures(page, "poForm"), "1000;4;270;1080") << page;
    page = admin.post("poForm.h32=");
    EXPECT_EQ(message(page), "") << page;
    EXPECT_EQ(lineFigures(page, "poForm"), "1000;4;216;864") << page;
    // the vendor stays while the order has a line
    page = admin.post("poForm.h2=V10000");
    EXPECT_EQ(refusal(page, "poForm.h2"), "Buy-from Vendor No.: This field cannot be changed while the order has lines.") << page;
    EXPECT_EQ(dump(demo, 38, fields) + dump(demo, 39, "3 4 6 15 22 27 29"), stored) << "a Validate changed the store";

    page = admin.post("bOrdersSave=Save");
    EXPECT_EQ(message(page), "Saved.") << page;
    // 30D of the pay-to vendor: due 30 days after the document date, no payment discount
    const std::vector<std::string> h = rowOf(dump(demo, 38, fields), no);
    ASSERT_EQ(h.size(), 13u) << dump(demo, 38, fields);
    EXPECT_EQ(h[1] + ";" + h[2] + ";" + h[3] + ";" + h[4] + ";" + h[6] + ";" + h[8] + ";" + h[10] + ";" + h[12],
              "V20000;V10000;Fabrikam Supplies;30D;;;Litware Parts;BANK");
    EXPECT_EQ(h[5], plusDays(h[11], 30)) << "document date " << h[11];
    const std::vector<std::string> l = rowOf(dump(demo, 39, "3 4 6 15 22 27 29 30"), no);
    ASSERT_EQ(l.size(), 8u) << dump(demo, 39, "3 4 6 15 22 27 29 30");
    EXPECT_EQ(l[1] + ";" + l[2] + ";" + l[3] + ";" + l[4] + ";" + l[6], "10000;1000;4;216;864");
    const std::vector<std::string> t = rowOf(dump(demo, 38, "3 60 61"), no);
    ASSERT_EQ(t.size(), 3u) << dump(demo, 38, "3 60 61");
    EXPECT_EQ(t[1], l[6]) << "the header's amount is its line's";

    // The purchases module's order page shows the figures the store holds.
    admin.post("bPurchasesOrders=x");
    admin.post("bVendorOrders=x");
    expectPageHoldsStore(admin.post("poNo=" + no + "&bPoShow=Show"), "Litware Parts", l[6], t[1], t[2]);

    admin.post("bToPoForm=x");
    admin.post("poFormNo=" + no + "&bPoFormOpen=Open");
    page = admin.post("bOrdersPost=Post");
    EXPECT_EQ(message(page), "Marked for posting.") << page;
    EXPECT_TRUE(has(dump(demo, 38, "3 50000"), no + "\t1\n")) << dump(demo, 38, "3 50000");
}
