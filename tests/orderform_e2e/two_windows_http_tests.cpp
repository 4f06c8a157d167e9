// Two tabs of one browser and two users on one order, over real HTTP: a save
// writes only what its user changed on the page it came from, and what was
// typed is never written to another record nor dropped without a word.
#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

TEST(OrderFormTabs, ARefusedTabKeepsItsOrderAndWhatWasTypedInIt) {
    DemoServers demo("refusedtab", false, 0, reachingTheErp());
    Session a(demo.port());
    ASSERT_TRUE(has(a.login("admin", "Secret"), "Ada Admin"));
    Session b(a, demo.port());
    a.openSalesOrder("SO1003");
    b.openSalesOrder("SO1001");
    const std::string before = dump(demo, 36, "3 11");

    // Tab A saves a reference typed on its SO1003 page: refused, and shown again as SO1003 with the text kept.
    std::string page = a.post(boxesOf(a.page, "soForm.h11=TAB-A&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(page), "another order was opened in this session")) << page;
    EXPECT_TRUE(has(page, "<span class=\"key\">SO1003</span>")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "TAB-A") << page;
    EXPECT_TRUE(has(page, "class=\"unsaved\"")) << page;
    EXPECT_EQ(dump(demo, 36, "3 11"), before);

    // Its next Save writes SO1003, and SO1001 stays as it was.
    page = a.post(boxesOf(page, "bSalesOrdersSave=Save"));
    EXPECT_EQ(message(page), "Saved.") << page;
    const std::string after = dump(demo, 36, "3 11");
    EXPECT_TRUE(has(after, "SO1003\tTAB-A\n")) << after;
    EXPECT_TRUE(has(after, "SO1001\t\n")) << after;

    // A tab left open stays good however many answers the session gave since; sent twice, it is
    // answered as the first time and saves nothing more.
    Session c(a, demo.port());
    const std::string cPage = c.post("bToSoForm=x");
    ASSERT_TRUE(has(cPage, "<span class=\"key\">SO1003</span>")) << cPage;
    for (int i = 0; i < 20; ++i) page = a.post(boxesOf(page, "soFormNo=SO1003&bSoFormOpen=Open"));
    std::string cSaved = c.post(boxesOf(cPage, "soForm.h11=TAB-C&bSalesOrdersSave=Save"));
    EXPECT_EQ(message(cSaved), "Saved.") << cSaved;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1003\tTAB-C\n"));
    const std::string cAgain = c.repost();
    EXPECT_EQ(message(cAgain), "Saved.") << cAgain;
    EXPECT_EQ(notTaken(cAgain), "") << cAgain;

    // Another tab moves the session on to the items: a Save of this tab's order page still saves its order,
    // and the page shown is that order's.
    page = a.post("soFormNo=SO1003&bSoFormOpen=Open");
    Session d(a, demo.port());
    d.page = d.client.get(app + "?AppKey=Backoffice", d.jar).body;
    ASSERT_TRUE(has(d.post("bToInventory=Items"), "name=\"itemsSearch\"")) << d.page;
    page = a.post(boxesOf(page, "soForm.h11=MOVED-ON&bSalesOrdersSave=Save"));
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(page, "<span class=\"key\">SO1003</span>")) << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1003\tMOVED-ON\n")) << dump(demo, 36, "3 11");
}

// Two windows (two browsers) on one order: a page acts only on the order as it showed it. Whatever
// the other window saved since, its Save, Post, New line and Delete line do nothing, typed or not:
// the order is shown as it stands, what was typed beside its box; from that page they act.
TEST(OrderFormTabs, TwoWindowsOnOneOrderActOnlyOnTheOrderTheirPagesShowed) {
    DemoServers demo("twowindows", false, 0, reachingTheErp());
    Session first(demo.port()), second(demo.port());
    ASSERT_TRUE(has(first.login("admin", "Secret"), "Ada Admin"));
    ASSERT_TRUE(has(second.login("admin", "Secret"), "Ada Admin"));
    auto openBoth = [&] {
        for (Session* s : {&second, &first}) s->post("soFormNo=SO1006&bSoFormOpen=Open");
    };
    for (Session* s : {&second, &first}) s->post("bToSoForm=x");
    openBoth();
    const std::string changed = "This order was changed on another page or by another user since";
    EXPECT_EQ(message(first.post(boxesOf(first.page, "soForm.h11=CLERK-1&bSalesOrdersSave=Save"))), "Saved.");
    // The window opened earlier changes only the shipment date: nothing is saved; the reference
    // saved in the other is shown, the date beside its box. Typed again there, it saves.
    const std::string headers = dump(demo, 36, "3 11 21");
    std::string page = second.post(boxesOf(second.page, "soForm.h21=04%2F02%2F2024&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(page), changed)) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "CLERK-1") << page;
    EXPECT_TRUE(has(yours(page, "soForm.h21"), "04/02/2024")) << page;
    EXPECT_EQ(dump(demo, 36, "3 11 21"), headers);
    page = second.post(boxesOf(page, "soForm.h21=04%2F02%2F2024&bSalesOrdersSave=Save"));
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11 21"), "SO1006\tCLERK-1\t2024-04-02\n")) << dump(demo, 36, "3 11 21");

    // A Save with nothing typed, on a page of the order as it was before the other window saved, is
    // told that, and shows the order as it stands: never that nothing needed saving beside old values.
    openBoth();
    ASSERT_EQ(message(first.post(boxesOf(first.page, "soForm.h11=CLERK-2&bSalesOrdersSave=Save"))), "Saved.") << first.page;
    page = second.post(boxesOf(second.page, "bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(page), changed)) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "CLERK-2") << page;
    EXPECT_EQ(message(second.post(boxesOf(page, "bSalesOrdersSave=Save"))), "Nothing was changed, so nothing needed saving.");

    // One window sets the first line's quantity to 40; the other, still showing the quantity it read,
    // presses Post with nothing typed: nothing is marked, and the order is shown with 40. Its Post
    // from there marks it, once: a Post of an order marked already writes nothing.
    openBoth();
    const std::string unmarked = dump(demo, 36, "3 50000");
    ASSERT_EQ(message(first.post(boxesOf(first.page, "soForm.l1.f15=40&bSalesOrdersSave=Save"))), "Saved.") << first.page;
    page = second.post("bSalesOrdersPost=Post");
    EXPECT_TRUE(has(message(page), changed)) << page;
    EXPECT_EQ(edit(page, "soForm.l1.f15"), "40") << page;
    EXPECT_EQ(dump(demo, 36, "3 50000"), unmarked);
    page = second.post("bSalesOrdersPost=Post");
    EXPECT_EQ(message(page), "Marked for posting.") << page;
    const std::string marked = dump(demo, 36, "3 50000");
    EXPECT_NE(marked, unmarked);
    page = second.post("bSalesOrdersPost=Post");
    EXPECT_EQ(message(page), "SO1006 is marked for posting already: nothing was written.") << page;
    EXPECT_EQ(dump(demo, 36, "3 50000"), marked);

    // Both change the reference: the later save writes nothing and shows the order as it stands, its own value beside.
    openBoth();
    EXPECT_EQ(message(first.post(boxesOf(first.page, "soForm.h11=FIRST&bSalesOrdersSave=Save"))), "Saved.");
    page = second.post(boxesOf(second.page, "soForm.h11=SECOND&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(page), changed)) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "FIRST") << page;
    EXPECT_TRUE(has(yours(page, "soForm.h11"), "SECOND")) << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1006\tFIRST\n"));

    // A line deleted in one window: the other's New line adds none; its change to the line deleted
    // writes nothing and names the line.
    openBoth();
    page = first.post(boxesOf(first.page, "soForm.sel=3&bSOrdLDel=x"));
    ASSERT_EQ(message(page), "Line deleted.") << page;
    std::string lines = dump(demo, 37, "3 4 15");
    EXPECT_FALSE(has(lines, "SO1006\t30000\t")) << lines;
    page = second.post("bSalesOrdersNewLine=New+line");
    EXPECT_TRUE(has(message(page), changed)) << page;
    EXPECT_EQ(dump(demo, 37, "3 4 15"), lines);
    openBoth();
    ASSERT_EQ(message(first.post(boxesOf(first.page, "soForm.sel=2&bSOrdLDel=x"))), "Line deleted.") << first.page;
    lines = dump(demo, 37, "3 4 15");
    page = second.post(boxesOf(second.page, "soForm.h11=GONE&soForm.l2.f15=4&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(page), "Line 20000 was deleted elsewhere")) << page;
    EXPECT_EQ(dump(demo, 37, "3 4 15"), lines);
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1006\tFIRST\n"));
}

// Two tabs of one browser on one order meet as two browsers do: each post is read against the
// page it came from, not against what the other tab left in the session.
TEST(OrderFormTabs, TwoTabsOnOneOrderActOnlyOnTheOrderTheirPagesShowed) {
    DemoServers demo("twotabs", false, 0, reachingTheErp());
    Session a(demo.port());
    ASSERT_TRUE(has(a.login("admin", "Secret"), "Ada Admin"));
    Session b(a, demo.port());
    a.openSalesOrder("SO1005");
    ASSERT_TRUE(has(b.post("bToSoForm=x"), "<span class=\"key\">SO1005</span>")) << b.page;
    EXPECT_EQ(message(a.post(boxesOf(a.page, "soForm.h11=A-1&bSalesOrdersSave=Save"))), "Saved.") << a.page;
    // Tab B, drawn before that save: its reference is refused, the order's beside it. The change was its
    // own user's, on his other tab: the refusal names no one else.
    std::string page = b.post(boxesOf(b.page, "soForm.h11=B-1&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(page), "This order was changed on another page or by another user since")) << page;
    EXPECT_FALSE(has(message(page), "Someone else")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "A-1") << page;
    EXPECT_TRUE(has(yours(page, "soForm.h11"), "B-1")) << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1005\tA-1\n")) << dump(demo, 36, "3 11");
    EXPECT_EQ(message(b.post(boxesOf(b.page, "soForm.h11=B-2&bSalesOrdersSave=Save"))), "Saved.") << b.page;
    // Tab A, whose page shows A-1, changes only the shipment date: nothing is saved, B-2 is shown.
    const std::string headers = dump(demo, 36, "3 11 21");
    page = a.post(boxesOf(a.page, "soForm.h21=04%2F02%2F2024&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(page), "This order was changed on another page or by another user since")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "B-2") << page;
    EXPECT_TRUE(has(yours(page, "soForm.h21"), "04/02/2024")) << page;
    EXPECT_EQ(dump(demo, 36, "3 11 21"), headers);
    // Three more tabs show the order; then, from the page that shows B-2, tab A's date saves.
    Session c(a, demo.port()), d(a, demo.port()), e(a, demo.port());
    for (Session* tab : {&c, &d, &e}) tab->page = tab->client.get(app + "?AppKey=Backoffice", tab->jar).body;
    page = a.post(boxesOf(page, "soForm.h21=04%2F02%2F2024&bSalesOrdersSave=Save"));
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11 21"), "SO1005\tB-2\t2024-04-02\n")) << dump(demo, 36, "3 11 21");
    // None of their pages, drawn before that save, adds a line, deletes one or marks the order, with nothing typed.
    const std::string lines = dump(demo, 37, "3 4"), marks = dump(demo, 36, "3 50000");
    const std::pair<Session*, const char*> actions[] = {
        {&c, "bSalesOrdersNewLine=New+line"}, {&d, "soForm.sel=1&bSOrdLDel=x"}, {&e, "bSalesOrdersPost=Post"}};
    for (const auto& [tab, action] : actions)
        EXPECT_TRUE(has(message(tab->post(action)), "This order was changed on another page or by another user since"))
            << action << "\n" << tab->page;
    EXPECT_EQ(dump(demo, 37, "3 4"), lines);
    EXPECT_EQ(dump(demo, 36, "3 50000"), marks);
}

TEST(OrderFormTabs, UnsavedChangesAreNamedWhenAnotherOrderIsOpened) {
    DemoServers demo("leaving", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.openSalesOrder("SO1006");
    const std::string stored = dump(demo, 36, "3 11");
    // Enter in the number box with another number: the form names the changes and stays.
    std::string page = admin.post(boxesOf(admin.page, "soForm.h11=UNSAVED&soFormNo=SO1001&enter=1"));
    EXPECT_EQ(message(page), "SO1006 holds changes that were not saved. Press Save to keep them, or Open again to drop them.");
    EXPECT_TRUE(has(page, "<span class=\"key\">SO1006</span>")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "UNSAVED");
    EXPECT_EQ(dump(demo, 36, "3 11"), stored);
    // Open again: SO1001 opens and the changes are dropped.
    page = admin.post(boxesOf(page, "soFormNo=SO1001&bSoFormOpen=Open"));
    EXPECT_TRUE(has(page, "<span class=\"key\">SO1001</span>")) << page;
    EXPECT_EQ(dump(demo, 36, "3 11"), stored);
    // Save keeps them: back on SO1006 with a change, Save, then Open goes on at once.
    admin.post("soFormNo=SO1006&bSoFormOpen=Open");
    page = admin.post(boxesOf(admin.page, "soForm.h11=KEPT&bSalesOrdersSave=Save"));
    EXPECT_EQ(message(page), "Saved.");
    page = admin.post(boxesOf(page, "soFormNo=SO1001&bSoFormOpen=Open"));
    EXPECT_TRUE(has(page, "<span class=\"key\">SO1001</span>")) << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1006\tKEPT\n"));
    EXPECT_EQ(boxValue(page, "soFormNo"), "SO1001");

    // New with changes not saved names them and its own button; the number box keeps to the order shown.
    page = admin.post(boxesOf(page, "soForm.h11=CHANGED&bSalesOrdersNew=New"));
    EXPECT_EQ(message(page), "SO1001 holds changes that were not saved. Press Save to keep them, or New order again to drop them.");
    EXPECT_EQ(boxValue(page, "soFormNo"), "SO1001") << page;
    // New again: a new order, whose number the box shows.
    page = admin.post(boxesOf(page, "bSalesOrdersNew=New"));
    std::smatch made;
    ASSERT_TRUE(std::regex_search(page, made, std::regex("<span class=\"key\">(SO[0-9]+)</span>"))) << page;
    EXPECT_NE(made[1].str(), "SO1001");
    EXPECT_EQ(boxValue(page, "soFormNo"), made[1].str()) << page;

    // Log out with changes not saved names them and stays; pressed again, it logs out and drops them.
    const std::string beforeLogout = dump(demo, 36, "3 11");
    page = admin.post(boxesOf(page, "soForm.h11=LEFT&bLogout=Log+out"));
    EXPECT_EQ(notTaken(page), made[1].str() + " holds changes that were not saved. Open it and press Save to keep them, "
                                              "or Log out again to drop them.");
    EXPECT_TRUE(has(page, "Ada Admin")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "LEFT") << page;
    page = admin.post("bLogout=Log+out");
    EXPECT_FALSE(has(page, "Ada Admin")) << page;
    EXPECT_EQ(dump(demo, 36, "3 11"), beforeLogout);
}
