// Sales lines priced by the validation module's rules over real HTTP: on order
// SO1001 of the demo company a line for item 1000 and one for resource R0010
// are entered field by field in the order form; each field's Validate leaves
// the store as it was, each save writes the figures, and the sales module's
// order page shows what the store holds.
#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

TEST(SalesLinesOverHttp, ItemAndResourceLinesOfSO1001ArePricedAsTheDemoSays) {
    DemoServers demo("saleslines", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    std::string page = admin.openSalesOrder("SO1001");
    ASSERT_EQ(edit(page, "soForm.l3.f6"), "6110") << page;

    // One new line, its type, number and quantity posted one by one; the store
    // holds the inserted blank line until the save.
    auto enter = [&](int row, const char* type, const char* number, const char* quantity) {
        std::string p = admin.post("bSalesOrdersNewLine=x");
        const std::string row_ = "soForm.l" + std::to_string(row) + ".";
        EXPECT_EQ(edit(p, row_ + "f6"), "") << p;
        const std::string stored = dump(demo, 36, "1 3 2 60 61") + dump(demo, 37, "1 3 4 5 6 15 22 27 29 30");
        for (const std::string& post : {row_ + "f5=" + type, row_ + "f6=" + number, row_ + "f15=" + quantity}) {
            p = admin.post(post);
            EXPECT_EQ(message(p), "") << post << "\n" << p;
        }
        EXPECT_EQ(dump(demo, 36, "1 3 2 60 61") + dump(demo, 37, "1 3 4 5 6 15 22 27 29 30"), stored)
            << "a Validate changed the store";
        // A new line reloads the lines from the store: each line is saved before the next.
        const std::string saved = admin.post("bSalesOrdersSave=Save");
        EXPECT_EQ(message(saved), "Saved.") << saved;
        return p;
    };
    // Item 1000: RETAIL's price 469; the customer's 5 % on bikes and 2 % from 3 pieces add up to 7 %.
    page = enter(4, "2", "1000", "4");
    EXPECT_EQ(edit(page, "soForm.l4.f11") + ";" + edit(page, "soForm.l4.f22") + ";" + edit(page, "soForm.l4.f29"),
              "Bicycle;469;1744.68")
        << page;
    // Resource R0010: its hourly price 60.
    page = enter(5, "3", "R0010", "2");
    EXPECT_EQ(edit(page, "soForm.l5.f11") + ";" + edit(page, "soForm.l5.f22") + ";" + edit(page, "soForm.l5.f29"),
              "Mary Installer;60;120")
        << page;

    const std::string lines = dump(demo, 37, "1 3 4 6 15 22 23 26 27 28 29 30");
    EXPECT_TRUE(has(lines, "1\tSO1001\t40000\t1000\t4\t469\t350\t2\t7\t131.32\t1744.68\t2180.85\n")) << lines;
    EXPECT_TRUE(has(lines, "1\tSO1001\t50000\tR0010\t2\t60\t44\t\t\t\t120\t132\n")) << lines;
    // The header's VAT is the lines' (flow fields of the store): 459.55 + 217.25 + 6.25 before, + 436.17 + 12.
    EXPECT_TRUE(has(dump(demo, 36, "3 60 61"), "SO1001\t4596.88\t5728.1\n")) << dump(demo, 36, "3 60 61");

    // The sales module's order page: the lines' amounts and the header's VAT as the store holds them.
    admin.post("bSalesOrders=x");
    admin.post("bCustOrders=x");
    page = admin.post("soNo=SO1001&bSoShow=Show");
    EXPECT_TRUE(has(page, "<td class=\"vat\">1,131.22</td>")) << page;
    const std::regex item("<td>40000</td>\\s*<td>1000</td>\\s*<td>Bicycle</td>\\s*<td>4.00</td>\\s*<td>1,744.68</td>");
    const std::regex resource(
        "<td>50000</td>\\s*<td>R0010</td>\\s*<td>Mary Installer</td>\\s*<td>2.00</td>\\s*<td>120.00</td>");
    EXPECT_TRUE(std::regex_search(page, item)) << page;
    EXPECT_TRUE(std::regex_search(page, resource)) << page;
}
