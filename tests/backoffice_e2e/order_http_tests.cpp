// The back office's order pages over real HTTP: the admin lists the open sales
// orders, opens SO1006 with its computed header columns, its lines and its
// four statistics tabs, and does the same for purchase order PO1002; hostile
// order numbers reach the page only as text; jdoe is granted neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::string>;

// A session of its own in the back office, reaching the run's ERP server.
class OrderPages : public ::testing::Test {
protected:
    OrderPages()
        : demo("backoffice-orders", false, 0,
               [](const fs::path& run) { ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1); }),
          client(demo.port()) {
        HttpResponse r;
        for (int i = 0; i < 200; ++i) {
            r = client.get(app + "?AppKey=Backoffice");
            if (r.status == 200 && r.body.find("Wait please, loading data") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        jar = cookiesOf(r);
        page = r.body;
    }
    // A post carries the token of the page shown last, as a browser does.
    std::string post(const std::string& body) {
        return page = keepCookies(jar, client.post(app, withFormTokens(page, body), jar)).body;
    }
    std::string login(const std::string& name) { return post("loginName=" + name + "&password=Secret&bLogin=Log+in"); }

    DemoServers demo;
    HttpClient client;
    std::string jar, page;
};

// The text of a detail's cell by its class.
std::string cell(const std::string& page, const std::string& cls) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("<td class=\"" + cls + "\">([^<]*)</td>"))) return "<none>";
    return m[1];
}


TEST_F(OrderPages, AdminOpensSalesAndPurchaseOrdersWithTheirComputedColumnsAndLines) {
    ASSERT_TRUE(has(login("admin"), "name=\"bSalesOrders\""));

    // The open orders: SO1004 is handed over for processing.
    const std::string orders = post("bSalesOrders=Sales+orders");
    const Rows listed = rowsOf(orders);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "SO(7)"), listed.end()) << orders;
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "SO1004"), listed.end()) << orders;
    EXPECT_EQ(rowsOf(post("soName=deerfield&bSoSearch=Search")), (Rows{"SO(7)"}));

    post("bCustOrders=Order");
    const std::string so = post("soNo=SO1006&bSoShow=Show");
    EXPECT_EQ(cell(so, "no"), "SO1006") << so;
    EXPECT_EQ(cell(so, "company"), "Quellon Demo Company");
    EXPECT_EQ(cell(so, "currency"), "GBP");
    EXPECT_EQ(cell(so, "terms"), "14 days, 2% within 7 days");
    EXPECT_EQ(cell(so, "person"), "Sam Parker");
    EXPECT_EQ(cell(so, "shipment"), "Postal service");
    EXPECT_EQ(cell(so, "country"), "United Kingdom");
    EXPECT_EQ(cell(so, "vat"), "47.50");
    EXPECT_EQ(cell(so, "discount"), "-20.00");
    EXPECT_EQ(rowsOf(so).size(), 3u) << so;
    // Line numbers are numbers, not amounts: no thousands separator.
    EXPECT_EQ(rowsOf(so), (Rows{"10000", "20000", "30000"})) << so;
    // The freight line: amount 30, before discount 30.
    EXPECT_TRUE(std::regex_search(so, std::regex("Freight</td>\\s*<td>[^<]*</td>\\s*<td>30.00</td>\\s*<td>30.00</td>")))
        << so;

    // The statistics tabs of SO1006, figures in the catalogue's order. Its VAT is the header's:
    // the freight line counts with its quantity like the others.
    const std::vector<std::pair<const char*, const char*>> stats = {
        {"general-amount", "250.00"},   {"general-invDiscountAmount", "20.00"}, {"general-total", "230.00"},
        {"general-VAT", "47.50"},       {"general-totalInclVAT", "277.50"},     {"general-amountLCY", "230.00"},
        {"general-costLCY", "80.00"},   {"general-profitLCY", "150.00"},        {"general-profitPerc", "65.22"},
        {"general-quantity", "21.00"},  {"general-parcels", "7.50"},            {"general-netWeight", "30.00"},
        {"general-grossWeight", "40.00"}, {"general-volume", "5.00"},          {"invoicing-amount", "140.00"},
        {"invoicing-parcels", "3.75"},  {"invoicing-volume", "2.50"},           {"shipping-amount", "118.00"},
        {"shipping-quantity", "9.00"},  {"shipping-parcels", "4.00"},           {"customer-creditLimitLCY", "5,000.00"},
        {"customer-balanceLCY", "2,730.00"}};
    for (const auto& [cls, value] : stats) EXPECT_EQ(cell(so, cls), value) << cls;
    EXPECT_EQ(cell(so, "vat"), cell(so, "general-VAT"));
    EXPECT_EQ(cell(so, "partnerno"), "C10000");

    post("bPurchasesOrders=Purchase+orders");
    post("bVendorOrders=Order");
    const std::string po = post("poNo=PO1002&bPoShow=Show");
    EXPECT_EQ(cell(po, "no"), "PO1002") << po;
    EXPECT_EQ(cell(po, "company"), "Quellon Demo Company");
    EXPECT_EQ(cell(po, "terms"), "30 days net");
    EXPECT_EQ(cell(po, "person"), "Paula Urban");
    EXPECT_EQ(cell(po, "shipto"), "United Kingdom");
    EXPECT_EQ(cell(po, "vat"), "60.00");
    EXPECT_EQ(cell(po, "discount"), "-10.00");
    EXPECT_EQ(rowsOf(po).size(), 2u) << po;
    EXPECT_TRUE(has(po, "<td>208.00</td>")) << po;
    for (const auto& [cls, value] : std::vector<std::pair<const char*, const char*>>{
             {"general-amount", "250.00"}, {"general-VAT", "60.00"}, {"general-quantity", "14.00"},
             {"general-parcels", "5.00"}, {"invoicing-amount", "62.40"}, {"invoicing-netWeight", "4.50"},
             {"shipping-quantity", "10.00"}, {"vendor-balanceLCY", "-800.00"}})
        EXPECT_EQ(cell(po, cls), value) << cls;

    // An order number box takes its text as one number, never as a filter: a number that matches no order
    // shows nothing of the order shown before, and says so; an order whose number holds filter syntax opens.
    const std::vector<std::string> noOrder = {"PO9999", "SO9999", "*", "PO1*", "SO1006|PO1002", "%27PO1002%27",
                                              "%3Cscript%3Ealert(1)%3C%2Fscript%3E", "a%FF%C3b"};
    struct OrderPage {
        std::string list, menu, number, show, known;
    };
    for (const OrderPage& o : {OrderPage{"bPurchasesOrders=Purchase+orders", "bVendorOrders=Order", "poNo", "bPoShow", "PO1002"},
                               OrderPage{"bSalesOrders=Sales+orders", "bCustOrders=Order", "soNo", "bSoShow", "SO1006"}}) {
        post(o.list);
        post(o.menu);
        for (const std::string& value : noOrder) {
            ASSERT_EQ(cell(post(o.number + "=" + o.known + "&" + o.show + "=Show"), "no"), o.known);
            const std::string none = post(o.number + "=" + value + "&" + o.show + "=Show");
            const std::string& number = o.number;
            EXPECT_EQ(cell(none, "no"), "<none>") << number << "=" << value;
            EXPECT_EQ(cell(none, "general-amount"), "<none>") << number << "=" << value;
            EXPECT_TRUE(rowsOf(none).empty()) << number << "=" << value;
            EXPECT_TRUE(has(none, "There is no such record.")) << number << "=" << value << "\n" << none;
            EXPECT_FALSE(has(none, "The filter was refused.")) << number << "=" << value;
        }
    }
    post("bPurchasesOrders=Purchase+orders");
    post("bVendorOrders=Order");
    const std::string eighth = post("poNo=PO(8)&bPoShow=Show");
    EXPECT_EQ(cell(eighth, "no"), "PO(8)") << eighth;
    EXPECT_FALSE(rowsOf(eighth).empty()) << eighth;
    EXPECT_FALSE(has(eighth, "There is no such record.")) << eighth;

    // Hostile text in the number boxes: no markup, none of the ERP's own texts.
    for (const std::string& value : {std::string("%3Cscript%3Ealert(1)%3C%2Fscript%3E"),
                                     std::string("%22%27%3E%3Cimg+src%3Dx+onerror%3Dalert(1)%3E"),
                                     std::string(10000, 'x'), std::string("a%00b"), std::string("a%FF%C3b")}) {
        for (const std::string& page : {post("bCustOrders=Order&soNo=" + value + "&bSoShow=Show"),
                                        post("bVendorOrders=Order&poNo=" + value + "&bPoShow=Show")}) {
            for (const char* internal : {"<script", "<img", "Error 4", "GetRecord", "SelectResultSet"})
                EXPECT_FALSE(has(page, internal)) << value.substr(0, 40) << ": " << internal;
        }
    }

    // jdoe is granted no orders: no button, and a forged click shows none.
    post("bLogout=Log+out");
    const std::string jdoe = login("jdoe");
    EXPECT_FALSE(has(jdoe, "name=\"bSalesOrders\"")) << jdoe;
    EXPECT_FALSE(has(post("bSalesOrders=Sales+orders"), "SO1006"));
}

// The same tabs clicked through in headless Chromium (tests/e2e/browser/chromium.mjs).
TEST_F(OrderPages, TheStatisticsTabsInABrowser) {
    const std::string cmd = "node " + std::string(QUELLON_SOURCE_DIR) +
                            "/tests/backoffice_e2e/browser/order_browser.mjs " + std::to_string(demo.port());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
