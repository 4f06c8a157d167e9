// Purchase lines costed by the validation module's rules over real HTTP: on
// order PO1001 of the demo company a line for item 1000 and one for fixed
// asset FA000020 are entered field by field in the purchase order form; no
// field's Validate changes the store, each save writes the figures, and the
// purchases module's order page shows what the store holds.
#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

TEST(PurchaseLinesOverHttp, ItemLineOfPO1001TakesItsCostFromTheDemo) {
    DemoServers demo("purchlines", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.post("bToPoForm=x");
    std::string page = admin.post("poFormNo=PO1001&bPoFormOpen=Open");
    ASSERT_EQ(edit(page, "poForm.l2.f6"), "1001") << page;

    page = admin.post("bOrdersNewLine=x");
    EXPECT_EQ(edit(page, "poForm.l3.f6"), "") << page;
    const std::string stored = dump(demo, 38, "1 3 2 60 61") + dump(demo, 39, "1 3 4 5 6 15 22 23 27 29 30");
    for (const std::string post : {"poForm.l3.f5=2", "poForm.l3.f6=1000", "poForm.l3.f15=10"}) {
        page = admin.post(post);
        EXPECT_EQ(message(page), "") << post << "\n" << page;
    }
    EXPECT_EQ(dump(demo, 38, "1 3 2 60 61") + dump(demo, 39, "1 3 4 5 6 15 22 23 27 29 30"), stored)
        << "a Validate changed the store";
    // V10000's price row of 340 per piece; its discount row from 5 pieces gives 2 %; VAT 25 %.
    EXPECT_EQ(edit(page, "poForm.l3.f11") + ";" + edit(page, "poForm.l3.f22") + ";" + edit(page, "poForm.l3.f27") +
                  ";" + edit(page, "poForm.l3.f29"),
              "Bicycle;340;2;3332")
        << page;
    const std::string saved = admin.post("bOrdersSave=Save");
    EXPECT_EQ(message(saved), "Saved.") << saved;

    // The unit cost after the discount, 340 - 68 / 10; the open amount is the whole line's.
    const std::string lines = dump(demo, 39, "1 3 4 6 15 22 23 26 27 28 29 30 57 70 100");
    EXPECT_TRUE(has(lines, "1\tPO1001\t30000\t1000\t10\t340\t333.2\t2\t2\t68\t3332\t4165\t4165\tV-77\t333.2\n"))
        << lines;

    // A fixed asset: its depreciation book's posting group and that group's
    // acquisition account give the line its groups.
    page = admin.post("bOrdersNewLine=x");
    for (const std::string post : {"poForm.l4.f5=4", "poForm.l4.f6=FA000020"}) {
        page = admin.post(post);
        EXPECT_EQ(message(page), "") << post << "\n" << page;
    }
    EXPECT_EQ(edit(page, "poForm.l4.f11"), "Delivery van") << page;
    EXPECT_EQ(message(admin.post("bOrdersSave=Save")), "Saved.");
    EXPECT_TRUE(has(dump(demo, 39, "3 4 5 6 8 75 90 5601 5602"),
                    "PO1001\t40000\t4\tFA000020\tVEHICLES\tRETAIL\tRETAIL\t1\tCOMPANY\n"))
        << dump(demo, 39, "3 4 5 6 8 75 90 5601 5602");

    // The purchases module's order page: the new line's amount as the store holds it.
    admin.post("bPurchasesOrders=x");
    admin.post("bVendorOrders=x");
    page = admin.post("poNo=PO1001&bPoShow=Show");
    const std::regex line("<td>30000</td>\\s*<td>1000</td>\\s*<td>Bicycle</td>\\s*<td>10.00</td>\\s*<td>3,332.00</td>");
    EXPECT_TRUE(std::regex_search(page, line)) << page;
}
